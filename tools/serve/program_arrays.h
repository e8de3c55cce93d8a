// One program's telemetry arrays: the numbers it declared them under, each tied to the device's
// array that carries its list (see array_slots.h). A program declares an array as the library
// does, with Rcode commands on the variable "_telem_array" and its number (SET, then NL_DIM with
// its size, then NL_SETVARADDR for each element); these are answered here, and once every element
// is tied, the list is declared on the device's array that carries it. Reads of the number are
// then reads of that array.
#pragma once

#include "tools/serve/array_slots.h"
#include "tools/serve/device_pump.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CProgramArrays {
public:
    explicit CProgramArrays(CArraySlots* pSlots);
    ~CProgramArrays();
    CProgramArrays(const CProgramArrays&) = delete;
    CProgramArrays& operator=(const CProgramArrays&) = delete;

    // When sCommand declares an array, or asks after an array's variable, answers it into
    // *psReplies (echo and answer, as the interpreter does), declaring the list on the device
    // through pPump once it is whole, and returns true; false, with nothing done, for any other
    // command.
    bool Declare(const std::string& sCommand, CDevicePump* pPump, int msWait, std::string* psReplies);
    // The device's array that program array iNumber reads, and its count of values: false when
    // it is not declared whole (or was refused). *piArray is 0 for an array of no values.
    bool Find(int iNumber, int* piArray, int* pcValues);

private:
    struct ARRAY {
        int cValues = 0;
        std::vector<std::string> asNames;
        std::vector<bool> abTied;
        // The device's array, once the list is whole and taken; 0 before.
        int iArray = 0;
        bool bWhole = false;
        // What SET gave its variable, which a query of it answers.
        bool bSet = false;
        short nValue = 0;
        // Why its list took none of the device's arrays, or empty.
        std::string sRefusal;
    };
    // The list is whole: it takes a device array. The refusal's reason, or empty.
    std::string TakeArray(ARRAY* pArray, CDevicePump* pPump, int msWait);
    void GiveBack(ARRAY* pArray);

    CArraySlots* const m_pSlots;
    std::mutex m_mutex;
    std::map<int, ARRAY> m_arrays;
};
