// The device's five telemetry arrays, shared out among the programs of the front: each program
// numbers its arrays as it likes, and each list of variables takes one of the device's arrays,
// which programs declaring the same list share. The page's watched variables hold one of them.
#pragma once

#include <mutex>
#include <string>

class CArraySlots {
public:
    // sWatched: the page's list (names joined by ";"), which holds the first array; empty for none.
    explicit CArraySlots(const std::string& sWatched);

    // The device's array that carries the list (names joined by ";", cValues of them): one that
    // carries it already, else a free one, which *pbNew then says must be declared on the device;
    // 0 when all five carry other lists.
    int Take(const std::string& sNames, int cValues, bool* pbNew);
    // A program no longer uses the array (Take's result), which is free once nobody does.
    void Give(int iArray);
    // The declaration of a new array failed: it is free again, with no list.
    void Forget(int iArray);

private:
    struct SLOT {
        std::string sNames;
        int cValues = 0;
        // Programs using it; the page's watched variables hold theirs for good.
        int cHolders = 0;
    };
    SLOT* Slot(int iArray);

    std::mutex m_mutex;
    SLOT m_aSlots[5];
};
