#pragma once
// A member store read on a thread of its own, and the work that needs the store queued until it is there.
//
// The profile cache may be tens of megabytes, and the window's first frame
// needs none of it; so it is read after that frame, and whatever looks at
// the store (a fill, a profile fetch, emptying the cache, the close) waits
// for it, keeping its order. Nothing ever sees the store half-read or
// answers otherwise than it would after the load. Widget-free.

#include "MemberStore.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class StoreLoad : public QObject {
public:
    // A load with nothing to wait for: Ready until Expect is called.
    explicit StoreLoad(QObject* parent = nullptr);
    ~StoreLoad() override;

    // From now on work waits, until Begin's read has ended.
    void Expect();
    // Reads the file at path on a thread of its own, with its look-up
    // tables built there too, and then puts it in target, which nothing may
    // use meanwhile (all of its users wait). Expect need not come first.
    void Begin(MemberStore& target, std::string path);

    // Whether the store is there (also while the work that waited runs).
    bool Ready() const { return m_state == State::Ready || m_state == State::Running; }
    // Runs work now when the store is there and nothing waits; otherwise
    // queues it, to run after the work queued before it once the store is
    // there, and never when the read fails or context goes first. Whether
    // it ran now.
    bool WhenReady(QObject* context, std::function<void()> work);

    // Called once when the read failed, with what it threw; the queued
    // work is dropped and nothing runs after it.
    std::function<void(const std::exception& error)> OnFailed;

private:
    // Running: the store is there and the work that waited for it runs;
    // work queued meanwhile goes after it.
    enum class State { Ready, Expected, Reading, Running, Failed };
    struct Waiting {
        QPointer<QObject> Context;
        std::function<void()> Work;
    };
    void finished(MemberStore* target);

    State m_state = State::Ready;
    std::deque<Waiting> m_waiting;
    std::thread m_reader;
    // Filled by the reader, read on this object's thread after it ends.
    std::unique_ptr<MemberStore> m_read;
    std::exception_ptr m_error;
};
