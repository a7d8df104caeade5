// The pixels that the images of one factory hold together, and where their memory comes
// from. Every image is charged from its size before a pixel is made, and gives its pixels
// back when it goes, so the budget counts what is held, not what was ever made. A
// refusal, or memory that could not be had, is told to the host with whom it concerns.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "norva/draw/raster.h"

namespace norva::draw::detail {

class PixelBudget {
public:
    explicit PixelBudget(const RasterOptions& options)
        : limit_(std::max(0LL, options.pixelBudget)), owner_(options.imageOwner), refused_(options.onImageRefused),
          outOfMemory_(options.onOutOfMemory)
    {
        if (const char* fail = std::getenv(kFailPixelsVariable))
            failFrom_ = std::max(0LL, std::atoll(fail));
    }

    static std::string size(long long width, long long height) { return std::to_string(width) + " x " + std::to_string(height); }

    // Who a new image belongs to, as the host names it; "" when it does not say.
    std::string owner() const { return owner_ ? owner_() : std::string(); }
    // `what` with its owner, for messages: "a 40 x 50 image of module "scope"".
    static std::string of(const std::string& what, const std::string& owner) { return owner.empty() ? what : what + " of " + owner; }

    bool fits(long long pixels) const { return pixels <= limit_ - held_; }
    long long held() const { return held_; }
    long long limit() const { return limit_; }

    // Why `pixels` more do not fit: "... would bring the panel's images to N pixels, past
    // the M they may hold together".
    std::string pastIt(long long pixels) const
    {
        return "would bring the panel's images to " + std::to_string(held_ + pixels) + " pixels, past the " +
               std::to_string(limit_) + " they may hold together";
    }

    // Takes the pixels of a width x height image; false, with the refusal told, when they
    // do not fit.
    bool charge(int width, int height, const std::string& owner)
    {
        const long long pixels = static_cast<long long>(width) * height;
        if (fits(pixels)) {
            held_ += pixels;
            return true;
        }
        refuse((owner.empty() ? std::string() : owner + ": ") + "a " + size(width, height) + " image " + pastIt(pixels));
        return false;
    }
    // Takes pixels known to fit (checked with fits() just before).
    void take(long long pixels) { held_ += pixels; }
    void giveBack(long long pixels) { held_ -= pixels; }

    void refuse(const std::string& message) const
    {
        if (refused_) refused_(message);
    }
    void outOfMemory(const std::string& what) const
    {
        if (outOfMemory_) outOfMemory_(what);
    }

    // Whether the test switch makes the pixels of an image of this size fail to allocate.
    bool allocationFails(long long pixels) const { return failFrom_ > 0 && pixels >= failFrom_; }
    // Zeroed memory for the pixels of a width x height image, or null when it cannot be had.
    // `partImage`: an image of a part, which the test switch reaches (the host's are not).
    void* allocate(int width, int height, bool partImage) const
    {
        const long long pixels = static_cast<long long>(width) * height;
        if (partImage && allocationFails(pixels)) return nullptr;
        return std::calloc(static_cast<size_t>(pixels), 4);
    }

private:
    long long limit_;
    long long held_ = 0;
    long long failFrom_ = 0;  // images of this many pixels or more fail to allocate (0: none)
    std::function<std::string()> owner_;
    std::function<void(const std::string&)> refused_;
    std::function<void(const std::string&)> outOfMemory_;
};

// An image's share of a budget, given back when it goes.
class PixelCharge {
public:
    PixelCharge() = default;
    PixelCharge(std::shared_ptr<PixelBudget> budget, long long pixels) : budget_(std::move(budget)), pixels_(pixels) {}
    PixelCharge(PixelCharge&& o) noexcept : budget_(std::move(o.budget_)), pixels_(std::exchange(o.pixels_, 0)) {}
    PixelCharge& operator=(PixelCharge&& o) noexcept
    {
        std::swap(budget_, o.budget_);
        std::swap(pixels_, o.pixels_);
        return *this;
    }
    ~PixelCharge()
    {
        if (budget_ && pixels_ > 0) budget_->giveBack(pixels_);
    }

private:
    std::shared_ptr<PixelBudget> budget_;
    long long pixels_ = 0;
};

}  // namespace norva::draw::detail
