/* For the import-table check of Microsoft's kind of linker, where no Windows SDK is at hand: the
 * one type that VBKEVU.h takes from windows.h. */
typedef struct HDC__* HDC;
