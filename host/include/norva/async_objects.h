// Objects the host hands out that a part shows and that finish later (platform text
// editors, file dialogs). A headless host has no user: the patch answers them with timed
// script entries, each completing the oldest object of its kind still open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gmpi/mp_async_api.h"

namespace norva {

class AsyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One kind of object and the patch list that answers it.
struct AsyncKind {
    const char* patchKey;   // the patch's list of answers, e.g. "textEdits"
    const char* traceName;  // how the GUI trace names one object, e.g. "textEdit"
    const char* noun;       // for messages, e.g. "text editor"
};
const std::vector<AsyncKind>& asyncKinds();
const AsyncKind* findAsyncKind(const std::string& patchKey);

// The patch's answer to one object: cancelled, or accepted with a text (an editor's
// text, a dialog's file).
struct AsyncAnswer {
    bool cancel = false;
    std::string text;
};

// An answer due at a sample; `where` names its patch entry for messages.
struct AsyncEntry {
    int64_t sample = 0;
    const AsyncKind* kind = nullptr;
    AsyncAnswer answer;
    std::string where;
    std::string time;  // as the patch writes it, for messages
};

class AsyncObjects;
struct AsyncRegistry;

// The host's side of one object. A kind derives from it, takes script answers in and
// adds what it shows to the GUI trace. Destroying it withdraws it: an object released
// before it finishes never calls its completion.
class AsyncObject {
public:
    AsyncObject(AsyncObjects& owner, const AsyncKind& kind, std::string label);
    virtual ~AsyncObject();
    AsyncObject(const AsyncObject&) = delete;
    AsyncObject& operator=(const AsyncObject&) = delete;

    // From now on the object waits for an answer and calls `handler` (add-ref'ed) with
    // it. Showing it again while it waits only replaces the handler; it keeps its place.
    int32_t show(gmpi_gui::ICompletionCallback* handler);
    bool isOpen() const { return handler_ != nullptr; }
    const AsyncKind& kind() const { return kind_; }
    const std::string& label() const { return label_; }

protected:
    // The patch accepted the object with this text (a cancel is the same for every
    // object: traced, then completed with 1); returns the completion's result (0 accepted).
    virtual int32_t takeAnswer(const std::string& text) = 0;
    // One GUI trace line: "<label> <traceName> <text>".
    void trace(const std::string& text) const;

private:
    friend class AsyncObjects;
    void complete(int32_t result);
    void letGo(const char* why);  // stops waiting without completion

    std::shared_ptr<AsyncRegistry> registry_;
    const AsyncKind& kind_;
    std::string label_;
    gmpi_gui::ICompletionCallback* handler_ = nullptr;
};

// The reference count and interface query of an object a part holds: one reference at
// creation, for the part; the last release frees it.
template <typename Derived, typename Interface, const gmpi::MpGuid& interfaceId>
class CountedHostObject : public Interface {
public:
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<Interface>(this, interfaceId, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return ++references_; }
    int32_t release() override
    {
        const int32_t left = --references_;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

private:
    int32_t references_ = 1;
};

// The open objects of every kind and the patch's timed answers.
class AsyncObjects {
public:
    AsyncObjects();
    ~AsyncObjects();  // what is still open is let go of without completion
    AsyncObjects(const AsyncObjects&) = delete;
    AsyncObjects& operator=(const AsyncObjects&) = delete;

    void schedule(AsyncEntry entry);

    // Answers every entry due at or before `now`, in time order, ties in patch order.
    // Throws AsyncError naming an entry that finds no object of its kind open.
    void runDue(int64_t now);
    int64_t nextDue() const;  // INT64_MAX when none is left
    // Completes the oldest open object of the kind with a checked answer.
    void answer(const AsyncKind& kind, const AsyncAnswer& answer, const std::string& where);
    // At the end of a run: every object still open is let go of without completion.
    void finish();

    size_t openCount(const AsyncKind& kind) const;

    // Where the objects' GUI trace lines go (the runtime adds the time).
    void setTrace(std::function<void(const std::string&)> onTrace);

private:
    friend class AsyncObject;
    using Entry = AsyncEntry;
    void sortPending() const;
    std::shared_ptr<AsyncRegistry> registry_;
    mutable std::vector<Entry> entries_;  // those from next_ on in time order once sorted
    mutable bool sorted_ = true;
    size_t next_ = 0;
};

}  // namespace norva
