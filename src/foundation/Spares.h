// Spares.h: things made once and handed out again, shared by the threads of one call.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

// Holds up to the room reserved of Ptr (a unique_ptr or shared_ptr) given back, for Take to hand
// out again; the room is taken at once, so giving one back never allocates. Any thread.
template <class Ptr>
class CSpares {
public:
    explicit CSpares(size_t uRoom) { m_vecSpares.reserve(uRoom); }

    // One given back before, or null for none.
    Ptr Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_vecSpares.empty()) return nullptr;
        Ptr p = std::move(m_vecSpares.back());
        m_vecSpares.pop_back();
        return p;
    }
    // Kept for Take when there is room; else it goes.
    void Give(Ptr p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_vecSpares.size() < m_vecSpares.capacity()) m_vecSpares.push_back(std::move(p));
    }

private:
    std::mutex m_mutex;
    std::vector<Ptr> m_vecSpares;
};
