#include "tools/serve/array_slots.h"

#include "kevu/kevu.h"

static_assert(KEVU_ARRAY_LAST - KEVU_ARRAY_FIRST + 1 == 5, "the device's five arrays");

CArraySlots::CArraySlots(const std::string& sWatched)
{
    if (!sWatched.empty()) {
        // The pump declares it (ARRAY_WATCHED, the first array), and may be asked to share it.
        m_aSlots[0].sNames = sWatched;
        m_aSlots[0].cHolders = 1;
        m_aSlots[0].cValues = 1;
        for (char ch : sWatched)
            m_aSlots[0].cValues += ch == ';';
    }
}

CArraySlots::SLOT* CArraySlots::Slot(int iArray)
{
    return iArray >= KEVU_ARRAY_FIRST && iArray <= KEVU_ARRAY_LAST ? &m_aSlots[iArray - KEVU_ARRAY_FIRST] : nullptr;
}

int CArraySlots::Take(const std::string& sNames, int cValues, bool* pbNew)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int iFree = 0;
    for (int iArray = KEVU_ARRAY_FIRST; iArray <= KEVU_ARRAY_LAST; ++iArray) {
        SLOT& slot = *Slot(iArray);
        if (slot.cHolders > 0 && slot.sNames == sNames && slot.cValues == cValues) {
            ++slot.cHolders;
            *pbNew = false;
            return iArray;
        }
        if (slot.cHolders == 0 && iFree == 0)
            iFree = iArray;
    }
    if (iFree == 0)
        return 0;
    SLOT& slot = *Slot(iFree);
    slot.sNames = sNames;
    slot.cValues = cValues;
    slot.cHolders = 1;
    *pbNew = true;
    return iFree;
}

void CArraySlots::Give(int iArray)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SLOT* pSlot = Slot(iArray);
    if (pSlot != nullptr && pSlot->cHolders > 0)
        --pSlot->cHolders;
}

void CArraySlots::Forget(int iArray)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SLOT* pSlot = Slot(iArray);
    if (pSlot != nullptr) {
        pSlot->cHolders = 0;
        pSlot->sNames.clear();
    }
}
