// The simulated device's Rcode variables: 16-bit words by name. The device's own variables are
// read-only to commands and kept current by the device; SET makes and changes the others. A
// variable that NL_DIM has dimensioned is also a telemetry array, whose elements are tied to other
// variables by name and read back over the telemetry channel. Not locked: its owner locks.
#pragma once

#include "protocol/protocol.h"

#include <map>
#include <string>
#include <vector>

// The longest variable name the interpreter keeps.
const size_t CCH_VARIABLE_NAME_MAX = 31;
// The most elements one telemetry array may have, that is 128 bytes of values.
const int CELEMENTS_ARRAY_MAX = 64;
// The device has room for this many variables, its own included.
const size_t CVARIABLES_MAX = 256;

struct CVariable {
    rcword nValue;
    bool bReadOnly;
    bool bDimensioned;
    // For a telemetry array: the variable each element is tied to, empty while it is tied to none.
    std::vector<std::string> vsElements;
};

class CVariableTable {
public:
    // Makes or updates one of the device's own variables, which commands cannot change.
    void SetOwn(const std::string& sName, rcword nValue);
    // Makes a variable that commands may change, with its value at power-on.
    void Define(const std::string& sName, rcword nValue);

    // Null when there is no such variable.
    const CVariable* Find(const std::string& sName) const;
    // True when sName exists or there is room to make it.
    bool HasRoomFor(const std::string& sName) const;
    // Makes the variable if needed; false, with nothing changed, for a read-only one or when
    // there is no room.
    bool Set(const std::string& sName, rcword nValue);
    // Makes the variable if needed and gives it cElements elements, each tied to no variable; false
    // for a read-only variable or when there is no room.
    bool Dimension(const std::string& sName, int cElements);
    // Ties element iElement of the array to the variable sTarget; false when the array is not
    // dimensioned, the index is outside it or sTarget does not exist.
    bool Tie(const std::string& sArray, int iElement, const std::string& sTarget);

    // The values of the telemetry array whose own value is iArray (the number SET gave it), two
    // bytes each, least significant first, into pb; an element tied to nothing reads 0. The count
    // of bytes, or -1 when no dimensioned variable carries that number or pb cannot hold them all.
    int ReadArray(int iArray, BYTE* pb, int cbMax) const;

    const std::map<std::string, CVariable>& All() const;

private:
    std::map<std::string, CVariable> m_variables;
};

// Letters, digits and underscores, not starting with a digit, at most 31 characters.
bool IsVariableName(const std::string& sName);
