#include "norva/async_objects.h"

#include <algorithm>
#include <climits>

namespace norva {

const std::vector<AsyncKind>& asyncKinds()
{
    static const std::vector<AsyncKind> kinds = {
        {"textEdits", "textEdit", "text editor"},
        {"dialogs", "fileDialog", "file dialog"},
    };
    return kinds;
}

const AsyncKind* findAsyncKind(const std::string& patchKey)
{
    for (const auto& k : asyncKinds())
        if (patchKey == k.patchKey)
            return &k;
    return nullptr;
}

// Shared by the list and its objects: a part may release an object after the runtime is gone.
struct AsyncRegistry {
    std::vector<AsyncObject*> open;  // oldest first
    std::function<void(const std::string&)> onTrace;
};

AsyncObject::AsyncObject(AsyncObjects& owner, const AsyncKind& kind, std::string label)
    : registry_(owner.registry_), kind_(kind), label_(std::move(label))
{
}

AsyncObject::~AsyncObject()
{
    if (isOpen())
        letGo("released unanswered");
}

int32_t AsyncObject::show(gmpi_gui::ICompletionCallback* handler)
{
    if (handler == nullptr)
        return -1;
    handler->addRef();
    if (handler_ != nullptr)
        handler_->release();
    else
        registry_->open.push_back(this);
    handler_ = handler;
    return 0;
}

void AsyncObject::trace(const std::string& text) const
{
    if (registry_->onTrace)
        registry_->onTrace(label_ + " " + kind_.traceName + " " + text);
}

void AsyncObject::complete(int32_t result)
{
    // Out of the list before the part hears of it: the completion may release this
    // object or show another.
    auto& open = registry_->open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    gmpi_gui::ICompletionCallback* handler = handler_;
    handler_ = nullptr;
    handler->onComplete(result);
    handler->release();
}

void AsyncObject::letGo(const char* why)
{
    auto& open = registry_->open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (handler_ != nullptr)
        handler_->release();
    handler_ = nullptr;
    trace(why);
}

AsyncObjects::AsyncObjects() : registry_(std::make_shared<AsyncRegistry>()) {}

AsyncObjects::~AsyncObjects() { finish(); }

void AsyncObjects::setTrace(std::function<void(const std::string&)> onTrace) { registry_->onTrace = std::move(onTrace); }

void AsyncObjects::schedule(AsyncEntry e)
{
    // Put in time order once, when the answers are next looked at: inserting each in
    // place costs a move of all later ones, which a long list in reverse order makes
    // quadratic.
    entries_.push_back(std::move(e));
    sorted_ = false;
}

void AsyncObjects::sortPending() const
{
    if (sorted_)
        return;
    // Stable: an equal time keeps the order the answers were scheduled in.
    std::stable_sort(entries_.begin() + static_cast<std::ptrdiff_t>(next_), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.sample < b.sample; });
    sorted_ = true;
}

void AsyncObjects::runDue(int64_t now)
{
    for (;;) {
        sortPending();
        if (next_ >= entries_.size() || entries_[next_].sample > now)
            break;
        // By value: the completion may schedule more.
        const Entry e = entries_[next_++];
        answer(*e.kind, e.answer, e.where);
    }
}

int64_t AsyncObjects::nextDue() const
{
    sortPending();
    return next_ < entries_.size() ? entries_[next_].sample : INT64_MAX;
}

void AsyncObjects::answer(const AsyncKind& kind, const AsyncAnswer& answer, const std::string& where)
{
    AsyncObject* oldest = nullptr;
    for (AsyncObject* o : registry_->open)
        if (&o->kind() == &kind) {
            oldest = o;
            break;
        }
    if (oldest == nullptr)
        throw AsyncError(where + ": no " + kind.noun + " is open to answer");
    if (answer.cancel) {
        oldest->trace("cancelled");
        oldest->complete(1);
        return;
    }
    oldest->complete(oldest->takeAnswer(answer.text));
}

void AsyncObjects::finish()
{
    while (!registry_->open.empty())
        registry_->open.front()->letGo("closed at the end, unanswered");
}

size_t AsyncObjects::openCount(const AsyncKind& kind) const
{
    return static_cast<size_t>(std::count_if(registry_->open.begin(), registry_->open.end(),
                                             [&](const AsyncObject* o) { return &o->kind() == &kind; }));
}

}  // namespace norva
