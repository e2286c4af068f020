// FailEachInTurn.h: a sweep that runs an operation again for each call it makes, that call failing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

// A failure that can be injected at a chosen call: Arm clears the count and lets uAllowed calls
// through, the later ones failing until Disarm, which gives the number of calls made since Arm.
// Armed with NEVER, it only counts.
class CFault {
public:
    static constexpr unsigned NEVER = ~0u;

    virtual ~CFault() = default;
    virtual void Arm(unsigned uAllowed) = 0;
    virtual unsigned Disarm() = 0;
};

// One turn of a sweep: its call fails in what Run runs. The turn's trace names the call for every
// failure reported while it lasts.
class CFailingCall {
public:
    CFailingCall(CFault& fault, unsigned uCall, const std::string& strWhat)
        : m_fault(fault), m_uCall(uCall), m_trace(__FILE__, __LINE__, strWhat + std::to_string(uCall)) {}
    CFailingCall(const CFailingCall&) = delete;
    CFailingCall& operator=(const CFailingCall&) = delete;

    // The number of calls let through before the failing one.
    unsigned Index() const { return m_uCall; }

    // Runs fn with the fault armed and clears it after, also when fn throws. Tells whether fn got
    // as far as the failing call: a run that makes fewer calls than the one counted may not.
    template <class Fn>
    bool Run(Fn&& fn) const {
        m_fault.Arm(m_uCall);
        try {
            fn();
        } catch (...) {
            m_fault.Disarm();
            throw;
        }
        return m_fault.Disarm() > m_uCall;
    }

private:
    CFault& m_fault;
    unsigned m_uCall;
    ::testing::ScopedTrace m_trace;
};

// The turns of a sweep over uCalls counted calls, for a range-for: the loop body is the test's own,
// so an assertion in it ends the test as in any loop. Each turn's trace reads strWhat and the call.
class CFailEachInTurn {
public:
    class CIterator {
    public:
        CIterator(const CFailEachInTurn& sweep, unsigned uCall) : m_pSweep(&sweep), m_uCall(uCall) {}
        CFailingCall operator*() const { return CFailingCall(m_pSweep->m_fault, m_uCall, m_pSweep->m_strWhat); }
        CIterator& operator++() {
            ++m_uCall;
            return *this;
        }
        bool operator!=(const CIterator& other) const { return m_uCall != other.m_uCall; }

    private:
        const CFailEachInTurn* m_pSweep;
        unsigned m_uCall;
    };

    CFailEachInTurn(CFault& fault, unsigned uCalls, std::string strWhat)
        : m_fault(fault), m_uCalls(uCalls), m_strWhat(std::move(strWhat)) {}

    CIterator begin() const { return CIterator(*this, 0); }
    CIterator end() const { return CIterator(*this, m_uCalls); }

private:
    CFault& m_fault;
    unsigned m_uCalls;
    std::string m_strWhat;
};

// for (const CFailingCall& call : FailEachInTurn(fault, uCalls, "write ")) { ... call.Run(...) ... }
inline CFailEachInTurn FailEachInTurn(CFault& fault, unsigned uCalls, std::string strWhat) {
    return CFailEachInTurn(fault, uCalls, std::move(strWhat));
}
