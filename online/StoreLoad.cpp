// Reading a member store on a thread, and running the work that waited for it, in order, on the object's own thread.
#include "StoreLoad.h"

#include <QMetaObject>

#include <stdexcept>

StoreLoad::StoreLoad(QObject* parent)
    : QObject(parent)
{
}

StoreLoad::~StoreLoad()
{
    // A read still under way is waited for, since its thread uses this object.
    if (m_reader.joinable())
        m_reader.join();
}

void StoreLoad::Expect()
{
    if (m_state == State::Ready)
        m_state = State::Expected;
}

void StoreLoad::Begin(MemberStore& target, std::string path)
{
    // Ignored while a read runs or after one failed; a failed load stays failed.
    if (m_state == State::Reading || m_state == State::Failed)
        return;
    m_state = State::Reading;
    m_reader = std::thread([this, &target, path = std::move(path)] {
        auto read = std::make_unique<MemberStore>();
        try {
            read->LoadFile(path);
            // A fill asks for a profile by name first of all.
            read->FindName(std::string_view());
            m_read = std::move(read);
        } catch (...) {
            m_error = std::current_exception();
        }
        // The result comes back through this object's event loop, where finished joins the thread
        // and fills target.
        QMetaObject::invokeMethod(this, [this, &target] { finished(&target); }, Qt::QueuedConnection);
    });
}

bool StoreLoad::WhenReady(QObject* context, std::function<void()> work)
{
    if (m_state == State::Ready) {
        work();
        return true;
    }
    if (m_state == State::Failed)
        return false;
    // Queued in Expected, Reading and Running alike; during Running it goes after the work already
    // waiting.
    m_waiting.push_back({context, std::move(work)});
    return false;
}

void StoreLoad::finished(MemberStore* target)
{
    m_reader.join();
    if (m_error) {
        m_state = State::Failed;
        // Waiting work is dropped unrun, and a throw that is no std::exception reaches OnFailed as
        // a runtime_error.
        m_waiting.clear();
        try {
            std::rethrow_exception(m_error);
        } catch (const std::exception& error) {
            if (OnFailed)
                OnFailed(error);
        } catch (...) {
            if (OnFailed)
                OnFailed(std::runtime_error("unknown error"));
        }
        return;
    }
    *target = std::move(*m_read);
    m_read.reset();
    m_state = State::Running;
    // Each item is popped before it runs, so work it queues joins this same loop.
    while (!m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Skipped when its context was destroyed meanwhile.
        if (next.Context)
            next.Work();
    }
    m_state = State::Ready;
}
