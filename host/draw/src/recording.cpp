// Recording drawing context.
#include "norva/draw/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "counted.h"
#include "norva/draw/raster.h"

namespace norva::draw {

namespace {

using namespace GmpiDrawing_API;
using detail::Counted;

// {1D61B7F8-FE50-451F-8ECD-58BAC7D7D7A8}
constexpr gmpi::MpGuid IID_RECORDED_OBJECT = {0x1D61B7F8, 0xFE50, 0x451F, {0x8E, 0xCD, 0x58, 0xBA, 0xC7, 0xD7, 0xD7, 0xA8}};

// Marks objects made by this backend so recorded() can find them through the private
// IID_RECORDED_OBJECT.
class Recorded {
public:
    virtual ~Recorded() = default;
    // Stays 0 for the factory; each resource takes the next number of its session counter,
    // starting at 1.
    int id = 0;
};

// The session's number of an object, or 0 for a foreign or null one.
template <class T = Recorded>
T* recorded(gmpi::IMpUnknown* unknown)
{
    if (unknown == nullptr) return nullptr;
    void* p = nullptr;
    // A foreign object does not answer IID_RECORDED_OBJECT, so it yields null here rather than a
    // bad cast.
    if (unknown->queryInterface(IID_RECORDED_OBJECT, &p) != gmpi::MP_OK || p == nullptr) return nullptr;
    // queryInterface handed back an added reference; it is dropped at once, so the returned
    // pointer rests on the caller's own reference.
    unknown->release();
    // Null when the object is one of ours but not a T, e.g. a brush passed where gradient stops
    // are expected.
    return dynamic_cast<T*>(static_cast<Recorded*>(p));
}
int idOf(gmpi::IMpUnknown* unknown)
{
    auto* r = recorded(unknown);
    // Objects that are foreign or null appear in the log as #0.
    return r ? r->id : 0;
}

// Builds one log entry: the line and the numbers side by side.
class Entry {
public:
    // The target is the id of the context the line belongs to; 0 means the line is shown without a
    // prefix.
    Entry(int target, const char* name) { call_.target = target, call_.name = name, out_ << name; }
    Entry& num(float v)
    {
        call_.values.push_back(v);
        char buf[32];
        // %g keeps the line short: 0.5 prints as 0.5 and 100 as 100. Each number is also stored
        // unrounded in values.
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        out_ << buf;
        return *this;
    }
    // {1, 2} appends " (1,2)"; the leading space comes from here, not from num.
    Entry& tuple(std::initializer_list<float> vs)
    {
        out_ << " (";
        bool first = true;
        for (float v : vs) {
            if (!first) out_ << ',';
            first = false;
            num(v);
        }
        out_ << ')';
        return *this;
    }
    Entry& colour(const MP1_COLOR& c) { return tuple({c.r, c.g, c.b, c.a}); }
    // A null rectangle logs the word null and adds nothing to values.
    Entry& rect(const MP1_RECT* r) { return r ? tuple({r->left, r->top, r->right, r->bottom}) : word("null"); }
    Entry& object(int id)
    {
        call_.objects.push_back(id);
        out_ << " #" << id;
        return *this;
    }
    Entry& word(const std::string& w)
    {
        out_ << ' ' << w;
        return *this;
    }
    Entry& scalar(const char* label, float v)
    {
        out_ << ' ';
        // An empty label leaves only the number, e.g. " 3".
        if (*label) out_ << label << ' ';
        return num(v);
    }
    Entry& quoted(const std::string& t)
    {
        // The text is also kept whole in the call, apart from the line.
        call_.text = t;
        out_ << " \"" << t << '"';
        return *this;
    }
    // An id of 0 marks a creation that was refused.
    Entry& result(int id) { return id ? word("->").object(id) : word("-> refused"); }
    // Moves the call out, so an Entry yields one call and must not be used again afterwards.
    RecordedCall done()
    {
        call_.line = out_.str();
        return std::move(call_);
    }

private:
    RecordedCall call_;
    std::ostringstream out_;
};

// Shared through a shared_ptr by the factory and, via it, by every resource, so all contexts of
// one recording write to one log and number from one counter.
struct Session {
    std::vector<RecordedCall> calls;
    int lastId = 0;
    RecordingOptions options;
    void add(Entry& e) { calls.push_back(e.done()); }
};

// Owns the session. It answers as a Recorded too, but with id 0.
class RecFactory final : public Counted<IMpFactory>, public Recorded {
public:
    explicit RecFactory(const RecordingOptions& o) : session(std::make_shared<Session>()) { session->options = o; }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return gmpi::answerInterface(this, iid, out, gmpi::offer<IMpFactory>(this, SE_IID_FACTORY_MPGUI, gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<Recorded>(this, IID_RECORDED_OBJECT));
    }
    int32_t CreateTextFormat(const char* family, int32_t weight, int32_t style, int32_t stretch, float size, IMpTextFormat** out) override;
    int32_t CreateImage(int32_t width, int32_t height, IMpBitmap** out) override;
    // Image files are never loaded here: the path is logged as a refusal and the caller gets null
    // and MP_FAIL.
    int32_t LoadImageU(const char* path, IMpBitmap** out) override
    {
        Entry e(0, "LoadImageU");
        e.quoted(path ? path : "").result(0);
        session->add(e);
        if (out) *out = nullptr;
        return gmpi::MP_FAIL;
    }
    std::shared_ptr<Session> session;
};

// Base of every recorded resource: keeps its factory, and with it the session, alive for as long
// as the resource exists.
template <class Interface>
class RecResource : public Counted<Interface>, public Recorded {
public:
    explicit RecResource(RecFactory* f) : factory_(f)
    {
        factory_->addRef();
        // Numbers are given in creation order, so the ids in a log can be matched to the creation
        // lines that report them.
        id = ++f->session->lastId;
    }
    ~RecResource() override { factory_->release(); }
    void GetFactory(IMpFactory** out) override
    {
        if (out == nullptr) return;
        // GetFactory hands out a new reference, which the caller releases.
        factory_->addRef();
        *out = factory_;
    }

protected:
    // The resource's own interface ids, and this backend's id for its objects.
    template <class... Ids>
    int32_t answerAs(const gmpi::MpGuid& iid, void** out, const Ids&... iids)
    {
        // The resource answers under its own interface ids and under the private id that
        // recorded() looks for.
        return gmpi::answerInterface(this, iid, out, gmpi::offer<Interface>(this, iids..., gmpi::MP_IID_UNKNOWN),
                                     gmpi::offer<Recorded>(this, IID_RECORDED_OBJECT));
    }
    Session& session() { return *factory_->session; }
    RecFactory* factory_;
};

// Direct access to a RecBitmap's bytes.
class RecPixels final : public Counted<IMpBitmapPixels> {
public:
    // The reference on the owner keeps the pixel vector alive while this view exists.
    RecPixels(IMpBitmap* owner, uint8_t* data, int32_t stride) : owner_(owner), data_(data), stride_(stride) { owner_->addRef(); }
    ~RecPixels() override { owner_->release(); }
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return gmpi::answerInterface(this, iid, out, gmpi::offer<IMpBitmapPixels>(this, SE_IID_BITMAP_PIXELS_MPGUI, gmpi::MP_IID_UNKNOWN)); }
    uint8_t* getAddress() override { return data_; }
    // Rows are packed: 4 bytes per pixel, with no padding.
    int32_t getBytesPerRow() override { return stride_; }
    int32_t getPixelFormat() override { return MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED; }

private:
    IMpBitmap* owner_;
    uint8_t* data_;
    int32_t stride_;
};

// Has real pixels (zeros at first), so controls that write pixels directly can be checked.
class RecBitmap final : public RecResource<IMpBitmap> {
public:
    // The byte count is computed in size_t, so w*h*4 does not overflow int; the bitmap starts all
    // zeros.
    RecBitmap(RecFactory* f, int w, int h) : RecResource(f), width_(w), height_(h), pixels_(static_cast<size_t>(w) * h * 4, 0) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return answerAs(iid, out, SE_IID_BITMAP_MPGUI, SE_IID_RESOURCE_MPGUI); }
    void GetSizeF(MP1_SIZE* s) override
    {
        if (s) *s = {static_cast<float>(width_), static_cast<float>(height_)};
    }
    int32_t GetSize(MP1_SIZE_U* s) override
    {
        if (s) *s = {static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
        return gmpi::MP_OK;
    }
    // Logs the attempt before any check, so a failed lock is still recorded.
    int32_t lockPixels(IMpBitmapPixels** out, int32_t flags) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        Entry e(0, "lockPixels");
        e.object(id).scalar("flags", static_cast<float>(flags));
        session().add(e);
        // A bitmap with a zero side has no bytes, e.g. CreateImage(0, 10), and cannot be locked.
        if (pixels_.empty()) return gmpi::MP_FAIL;
        *out = new RecPixels(this, pixels_.data(), width_ * 4);
        return gmpi::MP_OK;
    }

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

// Measures with fixed fractions of the size, not a real font: size 10 gives ascent 8, descent 2,
// capHeight 7, xHeight 5.
class RecTextFormat final : public RecResource<IMpTextFormat> {
public:
    RecTextFormat(RecFactory* f, float size) : RecResource(f), size_(size) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override { return answerAs(iid, out, SE_IID_TEXTFORMAT_MPGUI, SE_IID_RESOURCE_MPGUI); }
    int32_t SetTextAlignment(int32_t a) override { return log("SetTextAlignment", a); }
    int32_t SetParagraphAlignment(int32_t a) override { return log("SetParagraphAlignment", a); }
    int32_t SetWordWrapping(int32_t w) override
    {
        // Other values are logged but leave the stored wrapping unchanged.
        if (w == MP1_WORD_WRAPPING_WRAP || w == MP1_WORD_WRAPPING_NO_WRAP) wrapping_ = w;
        return log("SetWordWrapping", w);
    }
    int32_t GetWordWrapping() override { return wrapping_; }
    void GetFontMetrics(MP1_FONT_METRICS* m) override
    {
        if (m == nullptr) return;
        *m = {};
        m->ascent = 0.8f * size_;
        m->descent = 0.2f * size_;
        m->capHeight = 0.7f * size_;
        m->xHeight = 0.5f * size_;
    }
    void GetTextExtentU(const char* text, int32_t length, MP1_SIZE* s) override
    {
        if (s == nullptr) return;
        // A negative length means the text is nul-terminated; bytes are counted, so "hello" at
        // size 12 measures 30 by 12.
        const size_t n = text == nullptr ? 0 : (length < 0 ? std::strlen(text) : static_cast<size_t>(length));
        *s = {0.5f * size_ * static_cast<float>(n), size_};
    }

private:
    int32_t log(const char* name, int32_t v)
    {
        Entry e(0, name);
        // Logs a line like "SetTextAlignment #3 1".
        e.object(id).scalar("", static_cast<float>(v));
        session().add(e);
        return gmpi::MP_OK;
    }
    float size_;
    int32_t wrapping_ = MP1_WORD_WRAPPING_WRAP;
};

int32_t RecFactory::CreateTextFormat(const char* family, int32_t weight, int32_t style, int32_t stretch, float size, IMpTextFormat** out)
{
    if (out == nullptr) return gmpi::MP_FAIL;
    *out = nullptr;
    Entry e(0, "CreateTextFormat");
    e.quoted(family ? family : "").tuple({static_cast<float>(weight), static_cast<float>(style), static_cast<float>(stretch), size});
    // A size that is not positive or fails detail::finite gives no format, only a refused line in
    // the log.
    if (size > 0.0f && detail::finite(size)) *out = new RecTextFormat(this, size);
    // Reads the id back through the concrete type, since the interface pointer does not carry it.
    e.result(*out ? static_cast<RecTextFormat*>(*out)->id : 0);
    session->add(e);
    return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
}

// Same limits as the raster backend, so a control sees the same refusals in both.
bool imageSizeOk(int w, int h) { return static_cast<long long>(w) * h <= kMaxImagePixels; }

int32_t RecFactory::CreateImage(int32_t width, int32_t height, IMpBitmap** out)
{
    if (out == nullptr) return gmpi::MP_FAIL;
    *out = nullptr;
    // Each side is clamped into 0..kMaxImageSide, so negatives become 0; the log still shows the
    // sizes as asked.
    const int w = std::clamp(width, 0, kMaxImageSide), h = std::clamp(height, 0, kMaxImageSide);
    Entry e(0, "CreateImage");
    e.tuple({static_cast<float>(width), static_cast<float>(height)});
    // The pixel product is checked in long long, e.g. two sides at the maximum may still be
    // refused together.
    if (imageSizeOk(w, h)) *out = new RecBitmap(this, w, h);
    e.result(*out ? static_cast<RecBitmap*>(*out)->id : 0);
    session->add(e);
    return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
}

// Keeps only the number of stops; the stops themselves appear in the creating log line.
class RecStops final : public RecResource<IMpGradientStopCollection> {
public:
    RecStops(RecFactory* f, uint32_t count) : RecResource(f), count_(count) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_GRADIENTSTOPCOLLECTION_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    uint32_t GetGradientStopCount() override { return count_; }

private:
    uint32_t count_;
};

template <class Interface>
class RecBrush : public RecResource<Interface> {
public:
    using RecResource<Interface>::RecResource;
    // Opacity is both stored, for GetOpacity, and logged.
    void SetOpacity(float o) override
    {
        opacity_ = o;
        Entry e(0, "SetOpacity");
        e.object(this->id).scalar("", o);
        this->session().add(e);
    }
    float GetOpacity() override { return opacity_; }

protected:
    float opacity_ = 1.0f;
};

class RecSolid final : public RecBrush<IMpSolidColorBrush> {
public:
    RecSolid(RecFactory* f, const MP1_COLOR& c) : RecBrush(f), colour_(c) {}
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_SOLIDCOLORBRUSH_MPGUI, SE_IID_BRUSH_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    // A null colour changes nothing and is not logged.
    void SetColor(const MP1_COLOR* c) override
    {
        if (c == nullptr) return;
        colour_ = *c;
        Entry e(0, "SetColor");
        e.object(id).colour(*c);
        session().add(e);
    }
    void GetColor(MP1_COLOR* c) override
    {
        if (c) *c = colour_;
    }

private:
    MP1_COLOR colour_;
};

class RecLinear final : public RecBrush<IMpLinearGradientBrush> {
public:
    using RecBrush::RecBrush;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_LINEARGRADIENTBRUSH_MPGUI, SE_IID_BRUSH_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    // Gradient points are logged but not kept.
    void SetStartPoint(MP1_POINT p) override { point("SetStartPoint", p); }
    void SetEndPoint(MP1_POINT p) override { point("SetEndPoint", p); }

private:
    void point(const char* name, MP1_POINT p)
    {
        Entry e(0, name);
        e.object(id).tuple({p.x, p.y});
        session().add(e);
    }
};

class RecRadial final : public RecBrush<IMpRadialGradientBrush> {
public:
    using RecBrush::RecBrush;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_RADIALGRADIENTBRUSH_MPGUI, SE_IID_BRUSH_MPGUI, SE_IID_RESOURCE_MPGUI);
    }
    void SetCenter(MP1_POINT p) override { values("SetCenter", {p.x, p.y}); }
    void SetGradientOriginOffset(MP1_POINT p) override { values("SetGradientOriginOffset", {p.x, p.y}); }
    void SetRadiusX(float r) override { values("SetRadiusX", {r}); }
    void SetRadiusY(float r) override { values("SetRadiusY", {r}); }

private:
    void values(const char* name, std::initializer_list<float> vs)
    {
        Entry e(0, name);
        e.object(id).tuple(vs);
        session().add(e);
    }
};

// Contexts record calls instead of drawing. The root context has target 0, so its lines are
// unprefixed; an offscreen one uses its own id as target.
class RecContext final : public RecResource<RecordingContext> {
public:
    // RecResource's constructor has already set id, so target_ can read it here.
    RecContext(RecFactory* f, float w, float h, bool root) : RecResource(f), width_(w), height_(h), target_(root ? 0 : id) {}

    int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override
    {
        return answerAs(iid, out, SE_IID_DEVICECONTEXT_MPGUI, SE_IID_BITMAP_RENDERTARGET_MPGUI, SE_IID_RESOURCE_MPGUI);
    }

    const std::vector<RecordedCall>& calls() override { return session().calls; }
    std::vector<std::string> lines() override
    {
        std::vector<std::string> out;
        // An offscreen context's line reads e.g. "#5 FillRectangle (0,0,10,10) #2".
        for (const auto& c : session().calls) out.push_back(c.target ? "#" + std::to_string(c.target) + " " + c.line : c.line);
        return out;
    }
    // Only the log is cleared; ids keep counting from where they were.
    void clearLog() override { session().calls.clear(); }
    // Applies to later radial brush requests made through any context of this session.
    void setRefuseRadialBrushes(bool refuse) override { session().options.refuseRadialBrushes = refuse; }

    void DrawLine(MP1_POINT p0, MP1_POINT p1, IMpBrush* brush, float width) override
    {
        Entry e(target_, "DrawLine");
        // Logs e.g. "DrawLine (0,0) (10,5) #2 width 1".
        e.tuple({p0.x, p0.y}).tuple({p1.x, p1.y}).object(idOf(brush)).scalar("width", width);
        add(e);
    }
    void DrawRectangle(const MP1_RECT* r, IMpBrush* brush, float width) override
    {
        Entry e(target_, "DrawRectangle");
        e.rect(r).object(idOf(brush)).scalar("width", width);
        add(e);
    }
    void FillRectangle(const MP1_RECT* r, IMpBrush* brush) override
    {
        Entry e(target_, "FillRectangle");
        e.rect(r).object(idOf(brush));
        add(e);
    }
    void FillRoundedRectangle(const MP1_ROUNDED_RECT* r, IMpBrush* brush) override
    {
        Entry e(target_, "FillRoundedRectangle");
        if (r) {
            // The line reads e.g. "(0,0,20,10) radii 4 (6)", the Y radius in its own parentheses.
            e.rect(&r->rect).scalar("radii", r->radiusX).tuple({r->radiusY});
        } else {
            e.word("null");
        }
        e.object(idOf(brush));
        add(e);
    }
    void DrawEllipse(const MP1_ELLIPSE* el, IMpBrush* brush, float width) override
    {
        Entry e(target_, "DrawEllipse");
        ellipse(e, el).object(idOf(brush)).scalar("width", width);
        add(e);
    }
    void FillEllipse(const MP1_ELLIPSE* el, IMpBrush* brush) override
    {
        Entry e(target_, "FillEllipse");
        ellipse(e, el).object(idOf(brush));
        add(e);
    }
    void DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* dest, float opacity, int32_t mode, const MP1_RECT* src) override
    {
        Entry e(target_, "DrawBitmap");
        // A null source rectangle logs as "from null".
        e.object(idOf(bitmap)).rect(dest).scalar("opacity", opacity).scalar("mode", static_cast<float>(mode)).word("from").rect(src);
        add(e);
    }
    void DrawText(const char* text, int32_t length, IMpTextFormat* format, const MP1_RECT* r, IMpBrush* brush, int32_t options) override
    {
        std::string t;
        // A null text is logged as empty quotes; a negative length means nul-terminated.
        if (text) t.assign(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
        Entry e(target_, "DrawText");
        e.quoted(t).object(idOf(format)).rect(r).object(idOf(brush)).scalar("options", static_cast<float>(options));
        add(e);
    }
    void SetTransform(const MP1_MATRIX_3X2* m) override
    {
        // A null matrix keeps the current transform but is still logged.
        if (m) transform_ = *m;
        Entry e(target_, "SetTransform");
        if (m) {
            e.tuple({m->_11, m->_12, m->_21, m->_22, m->_31, m->_32});
        } else {
            e.word("null");
        }
        add(e);
    }
    void GetTransform(MP1_MATRIX_3X2* m) override
    {
        // Returns the last transform set, identity at first.
        if (m) *m = transform_;
    }

    int32_t CreateSolidColorBrush(const MP1_COLOR* c, IMpSolidColorBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = c ? new RecSolid(factory_, *c) : nullptr;
        Entry e(target_, "CreateSolidColorBrush");
        if (c) {
            e.colour(*c);
        } else {
            e.word("null");
        }
        e.result(*out ? static_cast<RecSolid*>(*out)->id : 0);
        add(e);
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t CreateGradientStopCollection(const MP1_GRADIENT_STOP* stops, uint32_t count, IMpGradientStopCollection** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        Entry e(target_, "CreateGradientStopCollection");
        // Null stops are accepted only with a count of 0, and more than 4096 stops are refused
        // before any stop is read.
        const bool ok = (stops != nullptr || count == 0) && count <= 4096;
        for (uint32_t i = 0; ok && i < count; ++i) {
            // Two stops log as " at 0 (1,0,0,1) at 1 (0,0,1,1)".
            e.scalar("at", stops[i].position).colour(stops[i].color);
        }
        if (ok) *out = new RecStops(factory_, count);
        e.result(*out ? static_cast<RecStops*>(*out)->id : 0);
        add(e);
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t CreateLinearGradientBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* lp, const MP1_BRUSH_PROPERTIES* bp,
                                      IMpGradientStopCollection* stops, IMpLinearGradientBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        Entry e(target_, "CreateLinearGradientBrush");
        if (lp) e.tuple({lp->startPoint.x, lp->startPoint.y}).tuple({lp->endPoint.x, lp->endPoint.y});
        brushProps(e, bp).object(idOf(stops));
        // Needs the gradient properties and a stop collection made by this backend; brush
        // properties may be null.
        if (lp && recorded<RecStops>(stops)) *out = new RecLinear(factory_);
        e.result(*out ? static_cast<RecLinear*>(*out)->id : 0);
        add(e);
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t CreateRadialGradientBrush(const MP1_RADIAL_GRADIENT_BRUSH_PROPERTIES* rp, const MP1_BRUSH_PROPERTIES* bp,
                                      IMpGradientStopCollection* stops, IMpRadialGradientBrush** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        Entry e(target_, "CreateRadialGradientBrush");
        if (rp) e.tuple({rp->center.x, rp->center.y}).tuple({rp->gradientOriginOffset.x, rp->gradientOriginOffset.y}).tuple({rp->radiusX, rp->radiusY});
        brushProps(e, bp).object(idOf(stops));
        // Also refused while the session's refuseRadialBrushes option is set.
        if (rp && recorded<RecStops>(stops) && !session().options.refuseRadialBrushes) *out = new RecRadial(factory_);
        e.result(*out ? static_cast<RecRadial*>(*out)->id : 0);
        add(e);
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t CreateCompatibleRenderTarget(const MP1_SIZE* size, IMpBitmapRenderTarget** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = nullptr;
        Entry e(target_, "CreateCompatibleRenderTarget");
        if (size) {
            e.tuple({size->width, size->height});
            // The float size goes through detail::pixelExtent, bounded by kMaxImageSide, before
            // the pixel limit is checked; the new context keeps the float size.
            const int w = detail::pixelExtent(size->width, kMaxImageSide), h = detail::pixelExtent(size->height, kMaxImageSide);
            // The new context logs into the same session, under its own id as target.
            if (imageSizeOk(w, h)) *out = new RecContext(factory_, size->width, size->height, false);
        } else {
            e.word("null");
        }
        e.result(*out ? static_cast<RecContext*>(*out)->id : 0);
        add(e);
        return *out ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    void PushAxisAlignedClip(const MP1_RECT* r) override
    {
        Entry e(target_, "PushAxisAlignedClip");
        e.rect(r);
        add(e);
        // A null clip pushes an empty rectangle, so a later pop stays balanced and the clip
        // becomes empty.
        clips_.push_back(r ? *r : MP1_RECT{0, 0, 0, 0});
    }
    void PopAxisAlignedClip() override
    {
        Entry e(target_, "PopAxisAlignedClip");
        add(e);
        // An extra pop is logged but does nothing.
        if (!clips_.empty()) clips_.pop_back();
    }
    void GetAxisAlignedClip(MP1_RECT* out) override
    {
        if (out == nullptr) return;
        // The intersection of the pushed rectangles, in the coordinates they were given in.
        MP1_RECT r{0, 0, width_, height_};
        for (const auto& c : clips_) {
            r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
        }
        *out = r;
    }
    void BeginDraw() override
    {
        Entry e(target_, "BeginDraw");
        add(e);
    }
    int32_t EndDraw() override
    {
        Entry e(target_, "EndDraw");
        add(e);
        // Clips do not carry over into the next BeginDraw.
        clips_.clear();
        return gmpi::MP_OK;
    }
    void Clear(const MP1_COLOR* c) override
    {
        Entry e(target_, "Clear");
        if (c) {
            e.colour(*c);
        } else {
            e.word("null");
        }
        add(e);
    }
    int32_t GetBitmap(IMpBitmap** out) override
    {
        if (out == nullptr) return gmpi::MP_FAIL;
        *out = new RecBitmap(factory_, detail::pixelExtent(width_, kMaxImageSide), detail::pixelExtent(height_, kMaxImageSide));
        Entry e(target_, "GetBitmap");
        e.result(static_cast<RecBitmap*>(*out)->id);
        add(e);
        return gmpi::MP_OK;
    }

private:
    void add(Entry& e) { session().add(e); }
    static Entry& ellipse(Entry& e, const MP1_ELLIPSE* el)
    {
        // An ellipse logs as "(x,y) radii rx (ry)", or null.
        return el ? e.tuple({el->point.x, el->point.y}).scalar("radii", el->radiusX).tuple({el->radiusY}) : e.word("null");
    }
    static Entry& brushProps(Entry& e, const MP1_BRUSH_PROPERTIES* bp)
    {
        if (bp == nullptr) return e;
        const auto& m = bp->transform;
        e.scalar("opacity", bp->opacity);
        // The transform is written only when it differs from identity.
        if (!(m._11 == 1 && m._12 == 0 && m._21 == 0 && m._22 == 1 && m._31 == 0 && m._32 == 0))
            e.word("transform").tuple({m._11, m._12, m._21, m._22, m._31, m._32});
        return e;
    }

    float width_, height_;
    int target_;
    // Starts as identity.
    MP1_MATRIX_3X2 transform_{1, 0, 0, 1, 0, 0};
    // Stack of pushed clips; GetAxisAlignedClip intersects all of them.
    std::vector<MP1_RECT> clips_;
};

}  // namespace

RecordingContext* createRecordingContext(float width, float height, const RecordingOptions& options)
{
    // The factory is created here and holds the session for every object built from it.
    auto* factory = new RecFactory(options);
    auto* context = new RecContext(factory, width, height, true);
    // The context took its own reference on the factory; dropping this one ties the factory's life
    // to the objects built on it.
    factory->release();
    return context;
}

}  // namespace norva::draw
