/*
 * Holds named words in one map that the table's methods share. Dimension turns an entry into an
 * array, Tie stores other entries' names in its elements, and ReadArray looks those names up at
 * each read, so it returns their current values. An array's own value doubles as the number
 * ReadArray finds it by.
 */
#include "simulator/variables.h"

void CVariableTable::SetOwn(const std::string& sName, rcword nValue)
{
    CVariable& variable = m_variables[sName];
    variable.nValue = nValue;
    variable.bReadOnly = true;
}

void CVariableTable::Define(const std::string& sName, rcword nValue)
{
    // Replaces the whole entry, so an existing one loses its read-only mark, its elements and
    // their ties.
    m_variables[sName] = CVariable{nValue, false, false, {}};
}

const CVariable* CVariableTable::Find(const std::string& sName) const
{
    const auto it = m_variables.find(sName);
    return it != m_variables.end() ? &it->second : nullptr;
}

bool CVariableTable::HasRoomFor(const std::string& sName) const
{
    return Find(sName) != nullptr || m_variables.size() < CVARIABLES_MAX;
}

bool CVariableTable::Set(const std::string& sName, rcword nValue)
{
    const CVariable* pVariable = Find(sName);
    // Must come before the indexing below, which would itself insert a missing name. A full table
    // still accepts new values for names it holds.
    if ((pVariable != nullptr && pVariable->bReadOnly) || !HasRoomFor(sName))
        return false;
    m_variables[sName].nValue = nValue;
    return true;
}

bool CVariableTable::Dimension(const std::string& sName, int cElements)
{
    const CVariable* pVariable = Find(sName);
    if ((pVariable != nullptr && pVariable->bReadOnly) || !HasRoomFor(sName))
        return false;
    CVariable& variable = m_variables[sName];
    variable.bDimensioned = true;
    // Dimensioning again drops the earlier ties, while the array's number in nValue stays.
    variable.vsElements.assign(static_cast<size_t>(cElements), std::string());
    return true;
}

bool CVariableTable::Tie(const std::string& sArray, int iElement, const std::string& sTarget)
{
    const auto it = m_variables.find(sArray);
    if (it == m_variables.end() || !it->second.bDimensioned || iElement < 0 ||
        static_cast<size_t>(iElement) >= it->second.vsElements.size() || Find(sTarget) == nullptr)
        return false;
    it->second.vsElements[static_cast<size_t>(iElement)] = sTarget;
    return true;
}

int CVariableTable::ReadArray(int iArray, BYTE* pb, int cbMax) const
{
    // The map runs in name order: of several arrays with the same number, the first by name
    // answers.
    for (const auto& entry : m_variables) {
        const CVariable& array = entry.second;
        if (!array.bDimensioned || array.nValue != iArray)
            continue;
        const int cb = static_cast<int>(array.vsElements.size()) * 2;
        // Three elements make cb 6, so a cbMax of 5 fails here before pb is touched.
        if (cb > cbMax)
            return -1;
        for (const std::string& sElement : array.vsElements) {
            const CVariable* pElement = sElement.empty() ? nullptr : Find(sElement);
            const WORD w = static_cast<WORD>(pElement != nullptr ? pElement->nValue : 0);
            *pb++ = static_cast<BYTE>(w & 0xFF);
            *pb++ = static_cast<BYTE>(w >> 8);
        }
        return cb;
    }
    return -1;
}

const std::map<std::string, CVariable>& CVariableTable::All() const
{
    return m_variables;
}

static bool IsNameCharacter(char ch, bool bFirst)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || (!bFirst && ch >= '0' && ch <= '9');
}

bool IsVariableName(const std::string& sName)
{
    if (sName.empty() || sName.size() > CCH_VARIABLE_NAME_MAX)
        return false;
    // "A1" passes but "1A" does not, as a digit is refused only at index 0.
    for (size_t i = 0; i < sName.size(); ++i)
        if (!IsNameCharacter(sName[i], i == 0))
            return false;
    return true;
}
