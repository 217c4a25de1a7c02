/*
 * Draws fills and glyph runs straight onto X11 windows with the RENDER extension, over Qt's xcb
 * connection. A Connection exists once per xcb connection and lives as long as the program. It
 * keeps the 8-bit alpha format, the picture format of each visual, a solid picture for each
 * colour, and a glyph set for each GlyphCache serial with the masks uploaded so far. A
 * ServerCanvas wraps a RENDER picture of one window. text uploads missing masks, then sends one
 * composite-glyphs request per glyph group, with maskKeys as glyph ids. Requests stay buffered
 * until flush.
 */
#include "servercanvas.h"

#include <QGuiApplication>
#include <QHash>
#include <QSet>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace glyphpainting {

namespace {

xcb_connection_t *qtConnection()
{
    // Null when there is no application or it does not run on X11. Every later use checks for
    // that.
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_render_color_t renderColour(const QColor &colour)
{
    const QRgb rgb = colour.rgba();
    // Scales 8-bit channels to RENDER's 16 bits: 255 × 257 = 65535 and 128 × 257 = 32896.
    const auto wide = [](int channel) { return quint16(channel * 257); };
    return {wide(qRed(rgb)), wide(qGreen(rgb)), wide(qBlue(rgb)), wide(qAlpha(rgb))};
}

// RENDER's element of a glyph list: how many glyphs follow, and how far the pen moves first.
struct GlyphElement
{
    quint8 len;
    quint8 pad[3];
    qint16 deltax;
    qint16 deltay;
};
// Elements are copied raw into the request bytes, so the struct must be exactly 8 bytes with no
// padding.
static_assert(sizeof(GlyphElement) == 8);

} // namespace

// What one connection keeps for every window drawn through it: the picture formats, a glyph
// set per font with the masks uploaded to it, and a solid picture per colour.
struct ServerCanvas::Connection
{
    explicit Connection(xcb_connection_t *connection) : c(connection)
    {
        // A blocking round trip to the server. Without a reply, alpha8 stays 0 and available
        // reports false.
        xcb_render_query_pict_formats_reply_t *reply =
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
        if (!reply)
            return;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem;
             xcb_render_pictforminfo_next(&it)) {
            const xcb_render_pictforminfo_t &info = *it.data;
            // Looks for an alpha-only format of depth 8, which the glyph sets use. If several
            // match, the last one is kept.
            if (info.type == XCB_RENDER_PICT_TYPE_DIRECT && info.depth == 8 &&
                info.direct.alpha_mask == 0xff && info.direct.red_mask == 0)
                alpha8 = info.id;
        }
        // Maps every visual to its picture format, so a window's picture can be created in the
        // format of its visual.
        for (auto screen = xcb_render_query_pict_formats_screens_iterator(reply); screen.rem;
             xcb_render_pictscreen_next(&screen)) {
            for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem;
                 xcb_render_pictdepth_next(&depth)) {
                for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem;
                     xcb_render_pictvisual_next(&visual))
                    formats.insert(visual.data->visual, visual.data->format);
            }
        }
        // xcb allocates its replies with malloc, so they are released with free.
        std::free(reply);
    }

    static Connection &of(xcb_connection_t *c)
    {
        // Never erased, so the Connection reference each canvas holds stays valid.
        static std::map<xcb_connection_t *, std::unique_ptr<Connection>> all;
        auto &connection = all[c];
        if (!connection)
            connection = std::make_unique<Connection>(c);
        return *connection;
    }

    xcb_render_picture_t solid(const QColor &colour)
    {
        // One solid picture for each distinct RGBA, created on first use and never freed.
        auto found = solids.find(colour.rgba());
        if (found != solids.end())
            return *found;
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_solid_fill(c, picture, renderColour(colour));
        return *solids.insert(colour.rgba(), picture);
    }

    struct Glyphs
    {
        xcb_render_glyphset_t set = 0;
        QSet<quint32> uploaded;
    };

    // The masks of the run's glyphs at their fractions, uploaded where missing; the glyph set.
    xcb_render_glyphset_t upload(const GlyphGroup &group)
    {
        // One glyph set per cache serial, created on demand in the alpha8 format. Keys are unique
        // only within a cache, so separate sets keep one cache's keys apart from another's.
        Glyphs &glyphs = glyphSets[group.cache->serial()];
        if (!glyphs.set) {
            glyphs.set = xcb_generate_id(c);
            xcb_render_create_glyph_set(c, glyphs.set, alpha8);
        }
        for (size_t i = 0; i < group.glyphs.size(); ++i) {
            const QPointF fraction = fractionOf(group.positions[i]);
            const quint32 key = GlyphCache::maskKey(group.glyphs[i], fraction);
            // uploaded remembers the keys already in the set, so each mask crosses the connection
            // only once.
            if (glyphs.uploaded.contains(key))
                continue;
            const GlyphCache::Mask &mask = group.cache->mask(group.glyphs[i], fraction);
            // Each row starts at a multiple of four bytes, as RENDER expects for glyph images: a
            // width of 7 gives a stride of 8.
            const int stride = (mask.alpha.width() + 3) & ~3;
            std::vector<quint8> data(size_t(stride) * size_t(mask.alpha.height()));
            for (int y = 0; y < mask.alpha.height(); ++y)
                std::copy_n(mask.alpha.constScanLine(y), mask.alpha.width(),
                            data.begin() + ptrdiff_t(y) * stride);
            // The glyph's x and y are the mask's origin pixel, and its advance is zero. text
            // positions every glyph itself.
            const xcb_render_glyphinfo_t info{quint16(mask.alpha.width()),
                                              quint16(mask.alpha.height()),
                                              qint16(mask.origin.x()),
                                              qint16(mask.origin.y()),
                                              0,
                                              0};
            // The maskKey is the glyph's id in the set, which is what text puts in its elements.
            xcb_render_add_glyphs(c, glyphs.set, 1, &key, &info, quint32(data.size()), data.data());
            glyphs.uploaded.insert(key);
        }
        return glyphs.set;
    }

    static QPointF fractionOf(QPointF position)
    {
        // Always in [0, 1): 10.3 gives about 0.3, and -0.25 gives 0.75. The pixel that text floors
        // to, plus this fraction, rebuilds the position.
        return {position.x() - std::floor(position.x()), position.y() - std::floor(position.y())};
    }

    xcb_connection_t *c;
    xcb_render_pictformat_t alpha8 = 0;
    QHash<quint32, xcb_render_pictformat_t> formats;
    QHash<QRgb, xcb_render_picture_t> solids;
    QHash<quint32, Glyphs> glyphSets;
    // Reused by each text call, so the request buffer is not allocated again for every group.
    std::vector<quint8> commands;
};

bool ServerCanvas::available()
{
    // Checked once per process, on the first call.
    static const bool available = [] {
        xcb_connection_t *c = qtConnection();
        if (!c)
            return false;
        xcb_render_query_version_reply_t *reply = xcb_render_query_version_reply(
            c, xcb_render_query_version(c, XCB_RENDER_MAJOR_VERSION, XCB_RENDER_MINOR_VERSION),
            nullptr);
        const bool ok = reply && (reply->major_version > 0 || reply->minor_version >= 10);
        std::free(reply);
        // Also needs an alpha-only format, since glyph sets cannot be created without one.
        return ok && Connection::of(c).alpha8 != 0;
    }();
    return available;
}

void ServerCanvas::flush()
{
    // Without this, requests can wait in xcb's output buffer.
    if (xcb_connection_t *c = qtConnection())
        xcb_flush(c);
}

namespace {

quint32 visualOf(xcb_connection_t *c, quint32 window)
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // A failed request gives visual 0, which finds no format, so the canvas gets no picture.
    const quint32 visual = reply ? reply->visual : 0;
    std::free(reply);
    return visual;
}

} // namespace

ServerCanvas::ServerCanvas(quintptr window)
    : ServerCanvas(qtConnection(), quint32(window), visualOf(qtConnection(), quint32(window)))
{}

ServerCanvas::ServerCanvas(xcb_connection_t *connection, quint32 window, quint32 visual)
    : connection_(Connection::of(connection))
{
    const xcb_render_pictformat_t format = connection_.formats.value(visual);
    // An unknown visual gives 0 here, and then no picture is created.
    if (!format)
        return;
    picture_ = xcb_generate_id(connection);
    xcb_render_create_picture(connection, picture_, window, format, 0, nullptr);
}

ServerCanvas::~ServerCanvas()
{
    // Frees only the picture this canvas created.
    if (picture_)
        xcb_render_free_picture(connection_.c, picture_);
}

void ServerCanvas::fill(const QRect &rect, const QColor &colour)
{
    if (!picture_ || rect.isEmpty())
        return;
    const xcb_rectangle_t r{qint16(rect.x()), qint16(rect.y()), quint16(rect.width()),
                            quint16(rect.height())};
    // SRC replaces the pixels, alpha included, rather than blending onto them, so a filled area
    // starts out clean for text.
    xcb_render_fill_rectangles(connection_.c, XCB_RENDER_PICT_OP_SRC, picture_,
                               renderColour(colour), 1, &r);
}

// Each glyph is its own element, placed from the last: the masks carry no advance, and every
// glyph is composited alone, as a painter blends them.
void ServerCanvas::text(const TextRun &run, const QColor &colour, const QRect &clip)
{
    if (!picture_ || clip.isEmpty())
        return;
    xcb_connection_t *c = connection_.c;
    // Glyphs that lie inside clip anyway save the server two requests.
    const bool clipped = !clip.contains(run.inkBounds());
    if (clipped) {
        const xcb_rectangle_t r{qint16(clip.x()), qint16(clip.y()), quint16(clip.width()),
                                quint16(clip.height())};
        // One clip rectangle, with its origin at the picture's own (0, 0).
        xcb_render_set_picture_clip_rectangles(c, picture_, 0, 0, 1, &r);
    }
    const xcb_render_picture_t source = connection_.solid(colour);
    for (const GlyphGroup &group : run.groups) {
        // Uploads before the elements are built, so every key they name is already in the set.
        const xcb_render_glyphset_t set = connection_.upload(group);
        std::vector<quint8> &commands = connection_.commands;
        commands.clear();
        QPoint pen(0, 0);
        for (size_t i = 0; i < group.glyphs.size(); ++i) {
            // The glyph's pixel is its position rounded down, and the rest goes into the mask's
            // key. x 10.3 draws at pixel 10 with the mask made at 19/64.
            const QPoint at(int(std::floor(group.positions[i].x())),
                            int(std::floor(group.positions[i].y())));
            GlyphElement element{};
            element.len = 1;
            // Deltas run from the previous glyph's pixel, because the masks carry no advance.
            // Glyphs at x 10.3 and 18.7 get deltas 10 and 8.
            element.deltax = qint16(at.x() - pen.x());
            element.deltay = qint16(at.y() - pen.y());
            pen = at;
            const quint32 key =
                GlyphCache::maskKey(group.glyphs[i], Connection::fractionOf(group.positions[i]));
            // Each glyph adds 12 bytes: its 8-byte element, then its 4-byte id, in the host's byte
            // order.
            const auto *bytes = reinterpret_cast<const quint8 *>(&element);
            commands.insert(commands.end(), bytes, bytes + sizeof element);
            const auto *id = reinterpret_cast<const quint8 *>(&key);
            commands.insert(commands.end(), id, id + sizeof key);
        }
        // A group with no glyphs sends no request.
        if (!commands.empty())
            xcb_render_composite_glyphs_32(c, XCB_RENDER_PICT_OP_OVER, source, picture_, 0, set, 0,
                                           0, quint32(commands.size()), commands.data());
    }
    if (clipped) {
        const quint32 none = XCB_NONE;
        // Sets the clip mask back to none, so later fills and text on this picture are not
        // clipped.
        xcb_render_change_picture(c, picture_, XCB_RENDER_CP_CLIP_MASK, &none);
    }
}

} // namespace glyphpainting
