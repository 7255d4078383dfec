// zui_layout.cpp: the layout engine: postfix size expressions, measuring and
// placing one widget, and the pack, border and table managers. A container
// first measures its laid-out children, then gives each a cell; every placed
// child repeats this for its own children.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"
#include "zui_layoutsubtree.h"
#include "zui_scrollanchor.h"

#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

float ZUI_SCALING = 1.0f;

// ---------------------------------------------------------------------------
// Size expressions
// ---------------------------------------------------------------------------

namespace {

int isDigit(char c) { return c >= '0' && c <= '9'; }

int literalStarts(const char* p) {
    return isDigit(p[0]) || p[0] == '.' || (p[0] == '-' && isDigit(p[1]));
}

// Reads a literal up to the next blank; characters other than digits, '.' and
// '-' are skipped, as layout files have always been read.
float readLiteral(const char*& p) {
    float v = 0, decimal = 0;
    int negative = 0;
    for (; *p && *p != ' '; p++) {
        if (*p == '-') {
            negative = 1;
        } else if (*p == '.') {
            if (decimal != 0.f) zuiFail("decimal == 0.f");
            decimal = 0.1f;
        } else if (isDigit(*p)) {
            if (decimal != 0.f) {
                v += (*p - '0') * decimal;
                decimal *= 0.1f;
            } else {
                v = v * 10 + (*p - '0');
            }
        }
    }
    return negative ? -v : v;
}

// Operands missing from the stack read as 0, so a short expression in a layout
// file gives a wrong size rather than a crash.
float pop(std::vector<float>& stack) {
    if (stack.empty()) return 0;
    float v = stack.back();
    stack.pop_back();
    return v;
}

}  // namespace

float ZUI::layoutParseInstruction(const char* expr, float W, float H, float w, float h,
                                  bool scale) {
    if (!expr || !*expr) return 0;
    std::vector<float> stack;
    int mark = 0;
    for (const char* p = expr; *p;) {
        char c = *p;
        if (c == ' ') {
            p++;
        } else if ((c == 'S' || c == 'R') && literalStarts(p + 1)) {
            p++;
            if (c == 'S') mark = 1, scale = true;
            stack.push_back(readLiteral(p));
        } else if (literalStarts(p)) {
            mark = p == expr;
            stack.push_back(readLiteral(p));
        } else {
            p++;
            float b, a;
            switch (c) {
                case 'W': stack.push_back(W); break;
                case 'H': stack.push_back(H); break;
                case 'w': stack.push_back(w); break;
                case 'h': stack.push_back(h); break;
                case '+': b = pop(stack), a = pop(stack), stack.push_back(a + b); break;
                case '-': b = pop(stack), a = pop(stack), stack.push_back(a - b); break;
                case '*': b = pop(stack), a = pop(stack), stack.push_back(a * b); break;
                case '/': b = pop(stack), a = pop(stack), stack.push_back(a / b); break;
                case '^': b = pop(stack), a = pop(stack), stack.push_back(std::max(a, b)); break;
                case 'v': b = pop(stack), a = pop(stack), stack.push_back(std::min(a, b)); break;
                case '<': b = pop(stack), a = pop(stack), stack.push_back(b < a ? 1.f : 0.f); break;
                case '>': b = pop(stack), a = pop(stack), stack.push_back(b > a ? 1.f : 0.f); break;
                case '?': {
                    float cond = pop(stack);
                    b = pop(stack), a = pop(stack);
                    stack.push_back(cond != 0 ? b : a);
                    break;
                }
                default: zuiFail("0");
            }
        }
    }
    if (stack.empty()) return 0;
    float v = floorf(stack.back());
    if (scale && mark) v *= ZUI_SCALING;
    return v;
}

// ---------------------------------------------------------------------------
// One widget
// ---------------------------------------------------------------------------

namespace {

std::string propText(ZUI* z, const char* key) { return z->getS(key, ""); }

float expr(ZUI* z, const char* key, float W, float H, float w, float h, bool scale) {
    std::string e = propText(z, key);
    return ZUI::layoutParseInstruction(e.c_str(), W, H, w, h, scale);
}

// Laid-out children, in child order.
std::vector<ZUI*> laidOut(ZUI* z) {
    std::vector<ZUI*> out;
    for (ZUI* c = z->headChild; c; c = c->nextSibling) {
        if (c->canLayout()) out.push_back(c);
    }
    return out;
}

// Cells handed back by a manager: none in a measuring pass.
ZUILayoutCell* result(std::vector<ZUILayoutCell>& cells, int query) {
    if (query || cells.empty()) return nullptr;
    ZUILayoutCell* out = new ZUILayoutCell[cells.size()];
    std::copy(cells.begin(), cells.end(), out);
    return out;
}

void measure(ZUI* child, float w, float h, ZUILayoutCell& cell) {
    ZUILayoutCell* none = child->layoutQuery(w, h, w, h, cell.reqW, cell.reqH, 1);
    if (none) zuiFail("cells == 0");
}

int containsAny(const std::string& s, const char* letters) {
    return s.find_first_of(letters) != std::string::npos;
}

// Scroll range of one direction, and the home position once the content fits.
void scrollRange(ZUI* z, const char* permit, const char* maxKey, const char* homeKey,
                 float natural, float out, float ref, float& scroll) {
    if (!z->getI(permit, 0)) return;
    float range = std::max(natural - out, out - ref);
    z->putF(maxKey, range);
    if (range <= 0) scroll = z->getF(homeKey, 0);
}

}  // namespace

namespace {

// Counts top-level layouts; a widget's measured sizes are good within one only, since
// properties and texts change between frames. A measurement asked for outside a layout
// is always made afresh.
int layoutPass = 0;
int layoutDepth = 0;

ZUILayoutMemo::Entry* memoFind(ZUILayoutMemo& m, float maxW, float maxH, float refW, float refH) {
    if (m.pass != layoutPass) return nullptr;
    for (int i = 0; i < m.count; i++) {
        ZUILayoutMemo::Entry& e = m.entries[i];
        if (e.maxW == maxW && e.maxH == maxH && e.refW == refW && e.refH == refH) return &e;
    }
    return nullptr;
}

ZUILayoutMemo::Entry& memoAdd(ZUILayoutMemo& m) {
    if (m.pass != layoutPass) m.pass = layoutPass, m.count = 0, m.next = 0;
    if (m.count < ZUILayoutMemo::ENTRIES) return m.entries[m.count++];
    ZUILayoutMemo::Entry& e = m.entries[m.next];
    m.next = (m.next + 1) % ZUILayoutMemo::ENTRIES;
    return e;
}

}  // namespace

ZUILayoutCell* ZUI::layoutQuery(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) {
    // A measurement already made in this pass is answered again, with the properties it
    // left behind, so the widget's own layout reads what a new measurement would give.
    if (query && layoutDepth > 0) {
        if (ZUILayoutMemo::Entry* e = memoFind(layoutMemo, maxW, maxH, refW, refH)) {
            if (!propText(this, "layout_forceW").empty() || !propText(this, "layout_forceH").empty()) {
                putF("_requestW", e->requestW);
                putF("_requestH", e->requestH);
            }
            outW = e->outW;
            outH = e->outH;
            scrollRange(this, "permitScrollY", "maxScrollY", "scrollYHome", e->naturalH, outH, refH, scrollY);
            scrollRange(this, "permitScrollX", "maxScrollX", "scrollXHome", e->naturalW, outW, refW, scrollX);
            return nullptr;
        }
    }
    const float offeredW = maxW, offeredH = maxH;
    std::string forceW = propText(this, "layout_forceW");
    std::string forceH = propText(this, "layout_forceH");
    int forced = !forceW.empty() || !forceH.empty();
    float natW = 0, natH = 0;
    if (forced) {
        if (query) {
            ZUILayoutCell* none = layoutDispatch(maxW, maxH, refW, refH, natW, natH, 1);
            if (none) zuiFail("cells == 0");
            putF("_requestW", natW);
            putF("_requestH", natH);
        } else {
            natW = getF("_requestW", 0);
            natH = getF("_requestH", 0);
        }
        if (!forceW.empty()) {
            maxW = layoutParseInstruction(forceW.c_str(), refW, refH, natW, natH, true);
        }
        if (!forceH.empty()) {
            maxH = layoutParseInstruction(forceH.c_str(), refW, refH, natW, natH, true);
        }
    }
    outW = outH = 0;
    if (getI("permitScrollX", 0)) maxW = std::max(maxW, 10000.f);
    ZUILayoutCell* cells = layoutDispatch(maxW, maxH, refW, refH, outW, outH, query);
    // A vertically scrolling widget without a forced height is given the box of its
    // parent and lays its content out taller than that: the content is what it scrolls
    // over, or a panel longer than the window could never be scrolled.
    if (forceH.empty() && getI("permitScrollY", 0)) natH = outH;
    if (!forceW.empty()) outW = layoutParseInstruction(forceW.c_str(), refW, refH, natW, natH, true);
    if (!forceH.empty()) outH = layoutParseInstruction(forceH.c_str(), refW, refH, natW, natH, true);
    if (cells) {
        // Every child's own cell stays inside the box it was laid out in.
        int n = (int)laidOut(this).size();
        for (int i = 0; i < n; i++) {
            cells[i].cellW = std::min(cells[i].cellW, maxW);
            cells[i].cellH = std::min(cells[i].cellH, maxH);
        }
    }
    outW = std::min(outW, maxW);
    outH = std::min(outH, maxH);
    scrollRange(this, "permitScrollY", "maxScrollY", "scrollYHome", natH, outH, refH, scrollY);
    scrollRange(this, "permitScrollX", "maxScrollX", "scrollXHome", natW, outW, refW, scrollX);
    if (query && layoutDepth > 0) {
        ZUILayoutMemo::Entry& e = memoAdd(layoutMemo);
        e = ZUILayoutMemo::Entry{offeredW, offeredH, refW, refH, outW, outH,
                                 getF("_requestW", 0), getF("_requestH", 0), natW, natH};
    }
    return cells;
}

ZUILayoutCell* ZUI::layoutDispatch(float maxW, float maxH, float refW, float refH, float& outW,
                                   float& outH, int query) {
    if (!container || !headChild) {
        layoutQueryNonContainer(maxW, maxH, refW, refH, outW, outH, query);
        return nullptr;
    }
    outW = outH = 0;
    std::string kind = propText(this, "layout");
    if (kind == "border") return layoutBorder(maxW, maxH, outW, outH, query);
    if (kind == "table") return layoutTable(maxW, maxH, outW, outH, query);
    return layoutPack(maxW, maxH, outW, outH, query);
}

int ZUI::layoutQueryNonContainer(float, float, float, float, float&, float&, int) { return 0; }

// ---------------------------------------------------------------------------
// Pack
// ---------------------------------------------------------------------------

namespace {

// Pass 1 of a pack: children in lines along one axis (rows when horizontal,
// else columns); a child that does not fit the space left begins a new line
// when wrapping and the line holds one already. Fills lineOf, lineSize (the
// largest extent across) and each cell's extent along the line.
void packLines(std::vector<ZUI*>& kids, std::vector<ZUILayoutCell>& cells, bool horizontal,
               float budget, float crossMax, float pad, int wrap, int reflow, int fillLast, int query,
               std::vector<int>& lineOf, std::vector<float>& lineSize) {
    int n = (int)kids.size(), line = 0, j = 0;
    float remaining = budget;
    for (int i = 0; i < n; i++) {
        ZUILayoutCell& c = cells[i];
        float& along = horizontal ? c.reqW : c.reqH;
        float& across = horizontal ? c.reqH : c.reqW;
        float avail = remaining - pad;
        auto offer = [&](float a) {
            if (horizontal) measure(kids[i], a, crossMax, c);
            else measure(kids[i], crossMax, a, c);
        };
        offer(avail);
        // A measurement never exceeds what it is offered: with "reflow", one that fills the
        // space left may want more, so it is asked again with a whole line and begins one
        // when it wants more than is left. A widget that wraps its own text fits any width.
        float wanted = along;
        if (reflow && wrap && j > 0 && along >= avail && !kids[i]->getI("wordWrap", 0)) {
            ZUILayoutCell probe = c;
            if (horizontal) measure(kids[i], budget - pad, crossMax, probe);
            else measure(kids[i], crossMax, budget - pad, probe);
            wanted = horizontal ? probe.reqW : probe.reqH;
        }
        if (along > avail || wanted > avail) {
            if (wrap && j > 0) line++, j = 0, avail = budget;
            offer(avail - pad);
        }
        lineSize[line] = std::max(lineSize[line], across);
        float cell = i == n - 1 && fillLast && !query ? avail : along;
        c.cellW = horizontal ? cell : 0;
        c.cellH = horizontal ? 0 : cell;
        lineOf[i] = line;
        remaining = avail - along;
        j++;
    }
}

// Cells of a pack in rows ("L", "R"); a horizontal pack always wraps.
void packRows(ZUI* z, std::vector<ZUI*>& kids, std::vector<ZUILayoutCell>& cells, char side,
              float maxW, float availH, float& outW, float& outH, int query) {
    float padX = z->getF("layout_padX", 0), padY = z->getF("layout_padY", 0);
    int n = (int)kids.size();
    std::vector<float> rowH(n + 1, 0.f);
    std::vector<int> rowOf(n, 0);
    float childMaxH = availH - 2 * padY;
    packLines(kids, cells, true, maxW - padX, childMaxH, padX, 1, z->getI("pack_wrapFlow", 0),
              z->getI("pack_fillLast", 0), query, rowOf, rowH);
    outW = 0;
    outH = padY;
    float y = availH, x = 0, rowStart = side == 'R' ? maxW : padX;
    int fillOpposite = z->getI("pack_fillOpposite", 0);
    for (int i = 0; i < n; i++) {
        ZUILayoutCell& c = cells[i];
        int r = rowOf[i];
        if (i == 0 || r != rowOf[i - 1]) {
            if (fillOpposite && !query && r == rowOf[n - 1]) rowH[r] = childMaxH;
            y -= rowH[r] + padY;
            outH += rowH[r] + padY;
            x = rowStart;
        }
        if (side == 'R') {
            x -= c.cellW + padX;
            outW = std::max(outW, maxW - x + padX);
        } else {
            outW = std::max(outW, x + c.cellW + padX);
        }
        c.x = x;
        c.y = y;
        c.cellH = rowH[r];
        if (side != 'R') x += c.cellW + padX;
    }
}

// Cells of a pack in columns ("T", "B").
void packColumns(ZUI* z, std::vector<ZUI*>& kids, std::vector<ZUILayoutCell>& cells, char side,
                 float maxW, float maxH, float availH, float& outW, float& outH, int query) {
    float padX = z->getF("layout_padX", 0), padY = z->getF("layout_padY", 0);
    int n = (int)kids.size();
    std::vector<float> colW(n + 1, 0.f);
    std::vector<int> colOf(n, 0);
    float childMaxW = maxW - 2 * padX;
    packLines(kids, cells, false, availH - padY, childMaxW, padY, z->getI("pack_wrapFlow", 0), 0,
              z->getI("pack_fillLast", 0), query, colOf, colW);
    outW = padX;
    outH = 0;
    float x = padX, y = 0, colStart = side == 'T' ? maxH : padY;
    int fillOpposite = z->getI("pack_fillOpposite", 0);
    for (int i = 0; i < n; i++) {
        ZUILayoutCell& c = cells[i];
        int k = colOf[i];
        if (i == 0 || k != colOf[i - 1]) {
            if (fillOpposite && !query && k == colOf[n - 1]) colW[k] = childMaxW;
            if (k > 0) x += colW[k - 1] + padX;
            outW += colW[k] + padX;
            y = colStart;
        }
        if (side == 'T') {
            y -= c.cellH + padY;
            outH = std::max(outH, maxH - y + padY);
        } else {
            outH = std::max(outH, y + c.cellH + padY);
        }
        c.x = x;
        c.y = y;
        c.cellW = colW[k];
        if (side != 'T') y += c.cellH + padY;
    }
}

}  // namespace

ZUILayoutCell* ZUI::layoutPack(float maxW, float maxH, float& outW, float& outH, int query) {
    std::string sideText = propText(this, "pack_side");
    char side = sideText.empty() ? 'L' : (char)toupper((unsigned char)sideText[0]);
    // A side outside the four would leave the cells unset: it packs as "L".
    if (!strchr("LRTB", side)) side = 'L';
    float availH = getI("permitScrollY", 0) ? 1000000.f : maxH;
    std::vector<ZUI*> kids = laidOut(this);
    std::vector<ZUILayoutCell> cells(kids.size(), ZUILayoutCell{0, 0, 0, 0, 0, 0});
    int rows = side == 'L' || side == 'R';
    if (rows) packRows(this, kids, cells, side, maxW, availH, outW, outH, query);
    else packColumns(this, kids, cells, side, maxW, maxH, availH, outW, outH, query);
    std::string toMax = propText(this, "layout_sizeToMax");
    if (containsAny(toMax, "wW")) outW = maxW;
    if (containsAny(toMax, "hH")) outH = rows ? availH : maxH;
    return result(cells, query);
}

// ---------------------------------------------------------------------------
// Border
// ---------------------------------------------------------------------------

namespace {

// Sides in the order they are measured and placed.
enum BorderSide { B_N, B_S, B_NW, B_NE, B_SW, B_SE, B_W, B_E, B_C, B_SIDES };
const char* const kBorderNames[B_SIDES] = {"n", "s", "nw", "ne", "sw", "se", "w", "e", "c"};

// The side a child names; one the border does not know is "n", so it still
// gets measured and a cell.
int borderSideOf(ZUI* child) {
    std::string s = propText(child, "border_side");
    for (int k = 0; k < B_SIDES; k++) {
        if (s == kBorderNames[k]) return k;
    }
    return B_N;
}

// A stacking side and a lined-up side in one band is a mistake of the layout file.
void borderCheck(int side, const int* count) {
    if (side == B_NW && count[B_N]) zuiFail("!extents[N][0] && !extents[W][0]");
    if (side == B_NE && count[B_N]) zuiFail("!extents[N][0] && !extents[E][0]");
    if (side == B_SW && count[B_S]) zuiFail("!extents[S][0] && !extents[W][0]");
    if (side == B_SE && count[B_S]) zuiFail("!extents[S][0] && !extents[E][0]");
    if (side == B_C && (count[B_W] || count[B_E])) zuiFail("!extents[W][0] && !extents[E][0]");
}

}  // namespace

ZUILayoutCell* ZUI::layoutBorder(float maxW, float maxH, float& outW, float& outH, int query) {
    float padX = getF("layout_padX", 0), padY = getF("layout_padY", 0);
    std::vector<ZUI*> kids = laidOut(this);
    int n = (int)kids.size();
    std::vector<ZUILayoutCell> cells(n, ZUILayoutCell{0, 0, 0, 0, 0, 0});
    std::vector<int> sideOf(n);
    for (int i = 0; i < n; i++) sideOf[i] = borderSideOf(kids[i]);
    float ext[B_SIDES] = {0}, northH = 0, southH = 0, middleH = 0;
    int count[B_SIDES] = {0};
    for (int side = 0; side < B_SIDES; side++) {
        for (int i = 0; i < n; i++) {
            if (sideOf[i] != side) continue;
            borderCheck(side, count);
            count[side]++;
            float offerW = maxW - 2 * padX;
            if (side == B_NW || side == B_NE) offerW = maxW - ext[B_NW] - ext[B_NE] - padX;
            if (side == B_SW || side == B_SE) offerW = maxW - ext[B_SW] - ext[B_SE] - padX;
            if (side == B_W || side == B_E) offerW = maxW - ext[B_W] - ext[B_E] - padX;
            ZUILayoutCell& c = cells[i];
            measure(kids[i], offerW, maxH - northH - southH - padY, c);
            float& band = side == B_N || side == B_NW || side == B_NE   ? northH
                          : side == B_S || side == B_SW || side == B_SE ? southH
                                                                         : middleH;
            if (side == B_N || side == B_S || side == B_C) {
                ext[side] = std::max(ext[side], c.reqW + 2 * padX);
                band += c.reqH + padY;
            } else {
                ext[side] += c.reqW + padX;
                band = std::max(band, c.reqH + padY);
            }
        }
    }
    outW = std::max({0.f, ext[B_N], ext[B_S], ext[B_NW] + ext[B_NE], ext[B_SW] + ext[B_SE],
                     ext[B_W] + ext[B_E], ext[B_C]});
    outH = northH + southH + middleH + padY;
    std::string toMax = propText(this, "layout_sizeToMax");
    if (containsAny(toMax, "wW")) outW = maxW;
    if (containsAny(toMax, "hH")) outH = maxH;
    if (query) return nullptr;
    float foot = maxH - northH - middleH - padY;
    for (int side = 0; side < B_SIDES; side++) {
        float v = 0, u = 0;
        for (int i = 0; i < n; i++) {
            if (sideOf[i] != side) continue;
            ZUILayoutCell& c = cells[i];
            int stacking = side == B_N || side == B_S || side == B_C;
            c.cellW = stacking ? outW - 2 * padX : c.reqW;
            c.cellH = c.reqH;
            switch (side) {
                case B_N: c.x = padX, c.y = maxH - v - c.reqH - padY; break;
                case B_S: c.x = padX, c.y = padY + v; break;
                case B_C: c.x = padX, c.y = maxH - northH - v - c.reqH - padY; break;
                case B_NW: c.x = padX + u, c.y = maxH - c.reqH - padY; break;
                case B_NE: c.x = maxW - u - c.reqW - padX, c.y = maxH - c.reqH - padY; break;
                case B_SW: c.x = padX + u, c.y = padY; break;
                case B_SE: c.x = maxW - u - c.reqW - padX, c.y = padY; break;
                case B_W: c.x = padX + u, c.y = foot; break;
                default: c.x = maxW - u - c.reqW - padX, c.y = foot; break;
            }
            if (stacking) v += c.reqH + padY;
            else u += c.reqW + padX;
        }
    }
    return result(cells, query);
}

// ---------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------

ZUILayoutCell* ZUI::layoutTable(float maxW, float maxH, float& outW, float& outH, int query) {
    float padX = getF("layout_padX", 0), padY = getF("layout_padY", 0);
    std::vector<ZUI*> kids = laidOut(this);
    int n = (int)kids.size();
    int cols = getI("table_cols", 0), rows = getI("table_rows", 0);
    if (rows == 0) {
        if (!cols) zuiFail("cols");
        rows = (n + cols - 1) / cols;
    } else if (cols == 0) {
        if (!rows) zuiFail("rows");
        cols = (n + rows - 1) / rows;
    }
    // More children than the shape holds would index past it: add rows.
    if (cols * rows < n) rows = (n + cols - 1) / cols;
    std::vector<ZUILayoutCell> cells(n, ZUILayoutCell{0, 0, 0, 0, 0, 0});
    std::vector<float> colW(cols, 0.f), rowH(rows, 0.f);
    for (int i = 0; i < n; i++) {
        measure(kids[i], maxW - 2 * padX, maxH - 2 * padY, cells[i]);
        colW[i % cols] = std::max(colW[i % cols], cells[i].reqW + padX);
        rowH[i / cols] = std::max(rowH[i / cols], cells[i].reqH + padY);
    }
    float spaceW = maxW - (cols + 1) * padX;
    if (getI("table_colDistributeEvenly", 0)) {
        for (float& w : colW) w = spaceW / cols;
    } else if (has("table_colWeight1")) {
        std::vector<float> weight(cols);
        float sum = 0;
        for (int k = 0; k < cols; k++) {
            weight[k] = getF(("table_colWeight" + std::to_string(k + 1)).c_str(), 0);
            sum += weight[k];
        }
        for (int k = 0; k < cols; k++) colW[k] = sum != 0 ? spaceW * weight[k] / sum : 0;
    } else {
        float sum = 0;
        for (float w : colW) sum += w;
        if (sum > 0 && sum > maxW - padX) {
            for (float& w : colW) w *= spaceW / sum;
        }
    }
    for (int i = 0; i < n; i++) {
        if (!kids[i]->has("table_calcHFromW")) continue;
        float ratio = kids[i]->getF("table_calcHFromW", 0);
        rowH[i / cols] = std::max(rowH[i / cols], ratio * colW[i % cols]);
    }
    if (getI("table_rowDistributeEvenly", 0)) {
        for (float& h : rowH) h = (maxH - (rows + 1) * padY) / rows;
    } else {
        for (int i = 0; i < n; i++) {
            measure(kids[i], colW[i % cols], maxH - 2 * padY, cells[i]);
            rowH[i / cols] = std::max(rowH[i / cols], cells[i].reqH);
        }
    }
    outW = (cols + 1) * padX;
    outH = (rows + 1) * padY;
    for (float w : colW) outW += w;
    for (float h : rowH) outH += h;
    if (query) return nullptr;
    std::vector<float> colX(cols), rowY(rows);
    for (int k = 0; k < cols; k++) colX[k] = k ? colX[k - 1] + colW[k - 1] + padX : padX;
    for (int r = 0; r < rows; r++) rowY[r] = (r ? rowY[r - 1] : maxH) - rowH[r] - padY;
    for (int i = 0; i < n; i++) {
        ZUILayoutCell& c = cells[i];
        c.x = colX[i % cols];
        c.y = rowY[i / cols];
        c.cellW = colW[i % cols];
        c.cellH = rowH[i / cols];
    }
    return result(cells, query);
}

// ---------------------------------------------------------------------------
// Placing the children
// ---------------------------------------------------------------------------

namespace {

// Offset of a child of size (nw, nh) inside a cell of size (cw, ch).
void alignOffset(const std::string& align, float cw, float ch, float nw, float nh, float& dx,
                 float& dy) {
    float midX = (cw - nw) / 2, midY = (ch - nh) / 2;
    if (align == "n") dx = midX, dy = ch - nh;
    else if (align == "nw") dx = 0, dy = ch - nh;
    else if (align == "w") dx = 0, dy = midY;
    else if (align == "sw") dx = 0, dy = 0;
    else if (align == "s") dx = midX, dy = 0;
    else if (align == "se") dx = cw - nw, dy = 0;
    else if (align == "e") dx = cw - nw, dy = midY;
    else if (align == "ne") dx = cw - nw, dy = ch - nh;
    else if (align == "c") dx = midX, dy = midY;
    else dx = 0, dy = ch - std::min(nh, ch);
}

// The property lower-cased, stored back so that later layouts read it as such.
std::string lowered(ZUI* z, const char* key) {
    if (!z->has(key)) return "";
    std::string s = propText(z, key);
    std::string low = s;
    for (char& c : low) c = (char)tolower((unsigned char)c);
    if (low != s) z->putS(key, low.c_str());
    return low;
}

void resizeChild(ZUI* c, float nw, float nh) {
    if (c->w == nw && c->h == nh) return;
    const float values[4] = {c->w, c->h, nw, nh};
    c->zMsgQueueGeometry("ZUIResized", ZUI::kResizedKeys, values);
    c->w = nw;
    c->h = nh;
}

void placeManual(ZUI* c, float innerW, float innerH) {
    float nw = expr(c, "layoutManual_w", innerW, innerH, innerW, innerH, true);
    float nh = expr(c, "layoutManual_h", innerW, innerH, innerW, innerH, true);
    c->x = expr(c, "layoutManual_x", innerW, innerH, nw, nh, false);
    c->y = expr(c, "layoutManual_y", innerW, innerH, nw, nh, false);
    resizeChild(c, nw, nh);
    c->layout(nw, nh);
}

void placeInCell(ZUI* self, ZUI* c, const ZUILayoutCell& cell, float indentL, float indentB) {
    std::string fill = lowered(c, "layout_cellFill");
    float nw = fill.find('w') != std::string::npos ? cell.cellW : cell.reqW;
    float nh = fill.find('h') != std::string::npos ? cell.cellH : cell.reqH;
    nw = std::min(cell.cellW, nw);
    if (!self->getI("permitScrollY", 0)) nh = std::min(cell.cellH, nh);
    resizeChild(c, nw, nh);
    c->layout(nw, nh);
    float dx, dy;
    alignOffset(lowered(c, "layout_cellAlign"), cell.cellW, cell.cellH, nw, nh, dx, dy);
    float nx = cell.x + indentL + dx, ny = cell.y + indentB + dy;
    if (c->x == nx && c->y == ny) return;
    const float values[4] = {c->x, c->y, nx, ny};
    c->zMsgQueueGeometry("ZUIMoved", ZUI::kMovedKeys, values);
    c->x = nx;
    c->y = ny;
}

}  // namespace

void ZUI::layout(float w_, float h_) {
    // Only a top-level layout begins a pass: the layouts of the children it places are
    // part of it.
    if (layoutDepth == 0) layoutPass++;
    layoutDepth++;
    layoutBoxW = w_;
    layoutBoxH = h_;
    float indentL = getF("layout_indentL", 0), indentR = getF("layout_indentR", 0);
    float indentT = getF("layout_indentT", 0), indentB = getF("layout_indentB", 0);
    float innerW = w_ - (indentR + indentL), innerH = h_ - (indentT + indentB);
    float refW = parent ? parent->w : w_, refH = parent ? parent->h : h_;
    float ow, oh;
    ZUILayoutCell* cells = layoutQuery(innerW, innerH, refW, refH, ow, oh, 0);
    int i = 0;
    for (ZUI* c = headChild; c; c = c->nextSibling) {
        if (c->layoutManual) {
            placeManual(c, innerW, innerH);
        } else if (!c->hidden && !c->layoutIgnore) {
            // A widget that is no container places its children itself (a var's editor): one
            // a message has shown is left where it stands, not given a cell there is none of.
            if (cells) placeInCell(this, c, cells[i++], indentL, indentB);
            else if (container) zuiFail("cells");
        }
        c->goalX = c->x;
        c->goalY = c->y;
        c->dirty(0, 0, 0, 0);
    }
    delete[] cells;
    if (getI("scrollAnchor", 0)) zuiScrollAnchorAfterLayout(this);
    dirty(0, 0, 0, 0);
    layoutDepth--;
}

void zuiLayoutPlaceByHand(ZUI* c) {
    ZUI* p = c->parent;
    if (!p || !c->layoutManual) zuiFail("p && c->layoutManual");
    float innerW = p->layoutBoxW - (p->getF("layout_indentR", 0) + p->getF("layout_indentL", 0));
    float innerH = p->layoutBoxH - (p->getF("layout_indentT", 0) + p->getF("layout_indentB", 0));
    // The box it leaves is drawn again too: its parent, not laid out, is not.
    if (c->layoutBoxW >= 0) c->dirty(0, 0, 0, 0);
    placeManual(c, innerW, innerH);
    c->goalX = c->x;
    c->goalY = c->y;
    c->dirty(0, 0, 0, 0);
}
