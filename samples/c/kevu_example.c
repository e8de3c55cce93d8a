/* The C guide's program (docs/c.md): open a device, save its camera picture as a PNG file, read a variable,
 * close. Plain C89 through kevu.h alone.
 *
 *     kevu_example 127.0.0.1 build/picture.png */
#include "kevu/kevu.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    static unsigned char pixels[KEVU_FRAME_BYTES];
    kevu_device* robot;
    int battery;
    int version;
    int code;

    if (argc != 3) {
        fprintf(stderr, "usage: kevu_example ADDRESS FILE.png\n");
        return 2;
    }
    code = kevu_open(argv[1], 1, &robot, &version);
    if (code != KEVU_OK) {
        fprintf(stderr, "kevu_example: cannot open %s: %s\n", argv[1], kevu_error_text(code));
        return 1;
    }
    code = kevu_frame(robot, pixels, KEVU_LAYOUT_RGB);
    if (code == KEVU_OK) {
        code = kevu_save_png(argv[2], pixels, KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT);
        /* errno tells why the file could not be written. */
        if (code == KEVU_ERROR_FILE) {
            fprintf(stderr, "kevu_example: cannot write %s: %s\n", argv[2], strerror(errno));
            kevu_close(robot);
            return 1;
        }
    }
    if (code == KEVU_OK)
        code = kevu_variable(robot, "NL_Battery", &battery);
    kevu_close(robot);
    if (code != KEVU_OK) {
        fprintf(stderr, "kevu_example: %s\n", kevu_error_text(code));
        return 1;
    }
    printf("saved %s; NL_Version %d, NL_Battery %d\n", argv[2], version, battery);
    return 0;
}
