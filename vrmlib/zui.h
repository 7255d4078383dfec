// zui.h: ZUI, the widget object every screen is built from. A widget is a
// property table with a few properties kept in member fields, a place in one
// tree of widgets, a class made by name, and a receiver of routed messages.
//
// Sections:
//   Limits and helpers   - ZUI_STACK_SIZE, ZUIHash, the class registration macro
//   ZUI members          - member-backed properties and tree links
//   Virtual operations   - in slot order, then the factory's create
//   Properties           - typed access, notify messages, styles, colours (zui.cpp, zui_style.cpp)
//   Tree and geometry    - links, names, hit tests, moves, killing, modal, focus (zui_tree.cpp)
//   Factory and cloning  - class registry, factory, registerAs, error trap (zui_factory.cpp)
//   Routing              - router, subtree walk, widget queueing, keys, drag (zui_route.cpp)
//   Per-frame update     - dead widgets, styles, update calls, layout requests (zui_update.cpp,
//                          with the layout entry points in zui_layout.cpp)
//   Rendering            - dirty list, drawing the tree, text, 3-D set-up, drag and drop (zui_render.cpp)
//   Layout engine        - size expressions, the pack, border and table managers (zui_layout.cpp)
//   Layout files         - the ".zui" interpreter (zui_layoutfile.cpp)
//   Default handler      - the frame's "default" message handler (zui_dispatch.cpp)
//   Dialogs              - dialog frames, message boxes and their handlers (zui_dialog.cpp)
//
// Everything here belongs to the main thread and takes no lock.
#pragma once

#include "zhashtable.h"

// Depth of the modal stack and of the focus stack.
const int ZUI_STACK_SIZE = 16;

// The table a widget is made of; adds nothing to the table.
class ZUIHash : public ZHashTable {
  public:
    explicit ZUIHash(int slots) : ZHashTable(slots) {}
};

class ZUI;
struct ZStr;

// Interface scale: 1 until the window exists, then the window's integer
// frame-buffer to window ratio. Plain numbers in size expressions follow it.
extern float ZUI_SCALING;

// Where a layout manager puts one laid-out child, inside the container's inner box.
struct ZUILayoutCell {
    float x, y;
    float cellW, cellH;
    float reqW, reqH;   // the size the child asked for when last measured
};

// The sizes a widget was measured at in the current layout pass. Containers measure
// their children more than once (a table's two passes, a pack line that wraps), and each
// child its own children again, so without this a nested subtree is walked a number of
// times that doubles with every level.
struct ZUILayoutMemo {
    struct Entry {
        float maxW, maxH, refW, refH;   // the box offered
        float outW, outH;               // the size answered
        float requestW, requestH;       // a forced widget's natural size ("_requestW", "_requestH")
        float naturalW, naturalH;       // the content's size, which sets the scroll ranges
    };
    static const int ENTRIES = 4;
    int pass = 0;    // the layout pass the entries belong to
    int count = 0;
    int next = 0;    // the entry replaced when all are used
    Entry entries[ENTRIES];
};

// The dirty list: window rectangles (origin bottom-left) to redraw next frame.
struct ZUIRect {
    int x, y, w, h;
};
const int ZUI_DIRTY_RECTS_MAX = 64;
extern ZUIRect dirtyRects[ZUI_DIRTY_RECTS_MAX];
extern int dirtyRectCount;
// Non-zero: draw only the dirty rectangles. Non-zero: outline them after drawing.
extern int useDirtyRects;
extern int drawDirtyRects;
// Non-zero when the buffer drawn into still holds the previous frame as drawing
// starts (the frame's own copy, zui_framecopy.h). While 0, a frame asked to draw
// dirty rectangles draws the whole window instead.
extern int zuiPreviousFrameKept;
// Non-zero while ZUI::zuiRenderTree draws: stores then do not mark their widget dirty.
extern int zuiTreeDrawing;

// Loads a font for the "createfont" layout command: name, file, size in pixels.
// Installed by the font code; while null the command is traced and skipped.
typedef int (*ZUIFontLoader)(const char* name, const char* file, float size);
extern ZUIFontLoader zuiFontLoader;

// Every widget class puts this in its body: the factory makes new widgets of the
// class by copying its prototype through it, so each gets a proper object of its
// own class instead of a byte copy.
#define ZUI_CLASS_CREATE(Cls) \
    ZUI* factoryCreate() const override { return new Cls(*this); }

// One widget kept in the modal key list, most recently bound first.
struct ZUIModalKeyBinding {
    ZUI* zui;
    ZUIModalKeyBinding* next;
    ZUIModalKeyBinding* prev;
};

// Base of every widget: a property table whose sixteen frequent properties live
// in members, linked into the widget tree.
class ZUI : public ZUIHash {
  public:
    // --- member-backed properties, in their lookup order ---------------------
    float x, y, w, h;
    int layoutManual;
    int layoutIgnore;
    int hidden;
    int container;
    char* name;           // owned copy; null until registered
    float scrollX, scrollY;
    float translateX, translateY;
    float goalX, goalY;
    int styleDirty;       // styles and inherited properties must be copied again (styleRequest)
    // --- tree links ------------------------------------------------------------
    ZUI* parent;
    ZUI* headChild;
    ZUI* nextSibling;     // also links the dead list
    ZUI* prevSibling;
    ZUILayoutMemo layoutMemo;   // sizes measured in the current layout pass
    // The box of the widget's last layout; -1 before its first. A child placed by hand is
    // placed again alone only in the box its parent was last laid out in (zui_layoutsubtree.cpp).
    float layoutBoxW = -1, layoutBoxH = -1;
    // --- listening (zui_listen.cpp) -----------------------------------------------------
    // The unaddressed message types the widget's class acts on; null: every type.
    struct ZUIListenSet* listening;
    int listensToAll;     // counted among the widgets that take every type

    // --- static state --------------------------------------------------------------
    static ZHashTable zuiVarLookup;       // member-backed key -> its descriptor
    static ZHashTable colorPaletteHash;   // colour name -> packed 0xRRGGBBAA
    static ZHashTable zuiByNameHash;      // name -> widget
    static ZHashTable zuiWantUpdates;     // widget pointer bytes -> int on
    static ZHashTable globalKeyBindings;  // key name -> message text
    static ZUI* modalStack[ZUI_STACK_SIZE];
    static int modalStackTop;             // number of entries
    static ZUI* focusStack[ZUI_STACK_SIZE];
    static int focusStackTop;             // 0 or 1
    static ZUI* deadHead;
    static int zuiLayoutRequest;
    static int zuiStylesPending;          // some widget's styleDirty was set since the last copy
    static int zuiKeyEvent;
    static ZUIModalKeyBinding* headModalKeyBinding;
    static int zuiErrorTrapping;
    static char* zuiErrorMsg;
    static double zuiTime, zuiLastTime;
    static int zuiFrameCounter;
    static int lastLayoutFrame;
    static int postLayoutRender;
    static float rootW, rootH;
    static ZUI* dragZuiSource;
    static ZUI* dragZuiTarget;
    static ZUI templateCopy;              // prototype of the plain widget class "ZUI"

    ZUI();
    // Registration constructor of a class prototype.
    ZUI(const char* className, const char* superName);
    // Copies a prototype's members into a new widget with its own empty table;
    // name, links and properties are not copied.
    ZUI(const ZUI& proto);
    ZUI& operator=(const ZUI&) = delete;

    // --- virtual operations in slot order ----------------------------------------
    ~ZUI() override;
    // resetCallback() comes from ZHashTable.
    virtual void destruct();
    virtual void beginDragAndDrop(float, float);
    virtual void updateDragAndDrop();
    virtual void endDragAndDrop();
    virtual void dirty(int left, int right, int top, int bottom);
    virtual void recurseRender(int rectIndex);
    virtual void render();
    virtual void factoryInit();
    virtual void init();
    virtual ZUI* cloneMe(char* newName);
    virtual int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH,
                                        float& outW, float& outH, int query);
    virtual void layout(float w, float h);
    virtual void update();
    virtual void handleMsg(ZHashTable* msg);
    // A new widget of this object's class, copied from this prototype.
    virtual ZUI* factoryCreate() const;
    // The messages render() sends about the state it shows (a button's selection, a
    // slider's value): a widget culled from the drawing sends them through this instead.
    virtual void announceDrawnState();

    // --- properties (zui.cpp) ----------------------------------------------------------
    int has(const char* key);
    char* getS(const char* key, const char* dflt = 0);
    int isS(const char* key, const char* text);
    int getI(const char* key, int dflt = 0);
    unsigned getU(const char* key, unsigned dflt = 0);
    S64 getL(const char* key, S64 dflt = 0);
    float getF(const char* key, float dflt = 0);
    double getD(const char* key, double dflt = 0);
    void* getp(const char* key, void* dflt = 0);
    void putS(const char* key, const char* text, int len = -1);
    void putI(const char* key, int v);
    void putU(const char* key, unsigned v);
    void putL(const char* key, S64 v);
    void putF(const char* key, float v);
    void putD(const char* key, double v);
    void putP(const char* key, void* ptr, int freeOnReplace = 0, int delOnNull = 0);
    void putKeyStr(const char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void setNotifyMsg(const char* key, const char* text);
    char* getNotifyMsg(const char* key);
    void appendNotifyMsg(const char* key, const char* text);
    void checkNotifyMsg(const char* key);
    void* getVar(const char* key, char& kind);
    void* findKey(const char* key, int& len, int& type);
    void* findBinKey(const char* key, int& len, int& type);
    char* dumpToString();
    // Strict-type forms of the table are not for widgets: they end the program.
    int geti(const char* key, int dflt = 0);
    unsigned getu(const char* key, unsigned dflt = 0);
    S64 getl(const char* key, S64 dflt = 0);
    float getf(const char* key, float dflt = 0);
    double getd(const char* key, double dflt = 0);
    int putB(const char* key, const void* bytes, int len);

    // --- styles, inheritance and colours (zui_style.cpp) ---------------------------------
    void styleUpdate();
    // Marks the widget's styles for copying at the next zuiUpdate.
    void styleRequest() {
        styleDirty = 1;
        zuiStylesPending = 1;
    }
    void propertiesInherit();
    static void propertiesRunInheritOnAll();
    // Within a pass over many widgets (opened with 1, closed with 0) the tables read by
    // styleUpdate and propertiesInherit are copied once each; a table the pass changes is
    // named to styleCopiesChanged. Outside a pass every call reads the tables afresh.
    static void styleCopiesChanged(const ZUI* z);
    static void styleCopiesPass(int open);
    unsigned getColorI(const char* key);
    void setupColor(const char* key);
    void setColorS(const char* paletteName);
    static int byteOrderReverse(int v);

    // --- tree and geometry (zui_tree.cpp) ------------------------------------------------
    void attachTo(ZUI* parent);
    ZUI* detachFrom();
    static ZUI* orderAbove(ZUI* widget, ZUI* reference);
    static ZUI* orderBelow(ZUI* widget, ZUI* reference);
    int childCount();
    int isMyAncestor(ZUI* widget);
    int isMyChild(const char* text);
    static ZUI* zuiFindByName(const char* name);
    ZUI* findByCoord(float wx, float wy);
    ZUI* findByCoordWithAttribute(float wx, float wy, const char* key, const char* value,
                                  int includeHidden);
    void getXY(float& ox, float& oy);
    void getWH(float& ow, float& oh);
    void getXYWH(float& ox, float& oy, float& ow, float& oh);
    void getWindowXY(float& wx, float& wy);
    void getLocalXY(float& px, float& py);
    void getMouseLocalXY(float& px, float& py);
    int containsLocal(float px, float py);
    void move(float nx, float ny);
    void resize(float nw, float nh, int requestLayout);
    void moveNear(const char* who, const char* where, float dx, float dy);
    static void layoutRequest();
    ZUI* die();
    void killChildren();
    static void zuiGarbageCollect();
    // On: pushes the widget (a trace line instead when the stack is full). Off: takes its
    // topmost entry off wherever it stands (a trace line when it has none).
    void modal(int on);
    int focus(int on);

    // --- factory and cloning (zui_factory.cpp) ---------------------------------------------
    static void factoryRegisterClass(ZUI* prototype, int size, const char* className,
                                     const char* superName);
    static ZUI* factory(const char* name, const char* className);
    // 1 when a class of that name is registered, so callers can choose a class that
    // the program may not link.
    static int factoryHasClass(const char* className);
    // The class a registered class derives from; null for an unknown class or the root class.
    static const char* factorySuperclass(const char* className);
    void registerAs(const char* newName);
    static ZUI* clone(ZUI* source, char* newName);
    static void zuiSetErrorTrap(int on);
    int canLayout();

    // --- routing (zui_route.cpp) -------------------------------------------------------------
    static void zuiDispatchTree(ZHashTable* msg);
    void dispatch(ZHashTable* msg);
    // Queues message text on behalf of this widget; no length limit.
    void zMsgQueue(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // "type=<type> <keys[0]>=%f ... <keys[3]>=%f toZUI='<this widget>'", queued as
    // zMsgQueue would queue that text.
    void zMsgQueueGeometry(const char* type, const char* const keys[4], const float values[4]);
    static const char* const kMovedKeys[4];    // oldX oldY newX newY
    static const char* const kResizedKeys[4];  // oldW oldH newW newH
    static void zuiBindKey(const char* key, const char* text);
    static void modalKeysBind(ZUI* widget);
    static void modalKeysUnbind(ZUI* widget);
    static void modalKeysClear();
    int requestExclusiveMouse(int which, int on);

    // --- listening (zui_listen.cpp) ----------------------------------------------------------
    // An unaddressed message walks the tree only when some widget may act on its type, and
    // then reaches only those widgets: most messages are the plug-in's own, which no
    // widget reads, and offering each to every widget cost messages x widgets.
    // Takes the types the class and its ancestors registered (ZUIListen); a class that
    // registered none, or one under it, takes every type.
    void listenAs(const char* className);
    // Undoes listenAs's count; the destructor calls it.
    void listenForget();
    // 1 when an unaddressed message of this type is for this widget: its class registered
    // the type, it takes every type, or the type is one the walk turns into per-widget
    // mouse events.
    int listensTo(const char* type);
    // 1 when some widget may act on an unaddressed message of this type.
    static int anyListens(const char* type);

    // --- layout engine (zui_layout.cpp) ------------------------------------------------------
    // Cells are arrays of one entry per laid-out child (new[]); none in a measuring pass.
    ZUILayoutCell* layoutQuery(float maxW, float maxH, float refW, float refH, float& outW,
                               float& outH, int query);
    ZUILayoutCell* layoutDispatch(float maxW, float maxH, float refW, float refH, float& outW,
                                  float& outH, int query);
    ZUILayoutCell* layoutPack(float maxW, float maxH, float& outW, float& outH, int query);
    ZUILayoutCell* layoutBorder(float maxW, float maxH, float& outW, float& outH, int query);
    ZUILayoutCell* layoutTable(float maxW, float maxH, float& outW, float& outH, int query);
    static float layoutParseInstruction(const char* expr, float W, float H, float w, float h,
                                        bool scale);

    // --- per-frame update (zui_update.cpp) ---------------------------------------------------
    void setUpdate(int on);
    static void zuiUpdate(double time);
    static void zuiReshape(float w, float h);
    void recurseVisibilityNotify(int show);

    // --- rendering (zui_render.cpp) ------------------------------------------------------------
    static void zuiRenderTree(ZUI* root);
    static void dirtyRectAdd(int x, int y, int w, int h);
    static void dirtyAll();
    void scissorIntersect(int x, int y, int w, int h);
    static void setColorI(unsigned rgba);
    static void scaleAlpha(float factor);
    void printSize(const char* text, float& w, float& h, float& descent, int len = -1);
    void print(const char* text, float x, float y, int len = -1);
    void printWordWrap(const char* text, float x, float y, float width, float top, float* widest,
                       float* height);
    void begin3d(int setViewport);
    void end3d();
    static void renderDragAndDrop();
    static void resetDragAndDrop();
    void pixelsToTexture(int textureId);
    static void traceRecurseRenderChain(ZUI* widget);
    // The source of an accepted drop by the "dragAcceptObject" id its message
    // carries, or null when that widget is gone; its "dragEmitObject" is the object.
    static ZUI* dragSourceById(int id);

    // --- layout files (zui_layoutfile.cpp) ----------------------------------------------------
    static int zuiExecuteFile(const char* path, ZHashTable* vars);
    static void zuiExecute(const char* text, ZHashTable* vars);
    // Takes ownership of the lines.
    static void zuiExecute(ZStr* lines, ZHashTable* vars);
    static char* zuiTrimChars(char* text, const char* set);
    static char* zuiTrimQuotes(char* text);
    static void zuiEscapeDecode(char* text);

  private:
    void storeName(const char* text, int len);
    void dropBindings();
};

// ---------------------------------------------------------------------------
// Listening (zui_listen.cpp)
// ---------------------------------------------------------------------------

// Static registration object beside a widget class's handleMsg: the message types
// (separated by spaces) the class itself acts on when they reach it without an
// address. A subclass registers its own, possibly none (""); it inherits its
// ancestors'. A class that overrides handleMsg must register every type it tests.
struct ZUIListen {
    ZUIListen(const char* className, const char* types);
};

// ---------------------------------------------------------------------------
// Default handler (zui_dispatch.cpp)
// ---------------------------------------------------------------------------

// The handler the frame installs under "default": hands the message to the message
// sockets, then, unless used, to the widget tree's router once widgets exist.
void defaultDispatch(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Dialogs (zui_dialog.cpp)
// ---------------------------------------------------------------------------

// Dialogs opened through "zuiDialogOpen" and not yet closed; sets the cascade.
extern int dialogsOpen;

// Each of these only queues a "zuiDialogOpen" message; the answer comes back as
// the okMsg or cancelMsg given. A null cancelMsg hides the Cancel button; a null
// button text shows "OK" or "Cancel", an empty one leaves the button blank.
void zuiNamedDialog(const char* name, const char* controlsName, const char* title, int modal,
                    const char* okMsg, const char* cancelMsg, const char* dlgParams,
                    const char* controlParams, const char* initMsg, const char* okText,
                    const char* cancelText, int clonedInterior);
void zuiDialog(const char* controlsName, const char* title, int modal, const char* okMsg,
               const char* cancelMsg, const char* dlgParams, const char* controlParams,
               const char* initMsg, const char* okText, const char* cancelText,
               int clonedInterior);
// A modal box showing text; callable from any thread.
void zuiMessageBox(const char* title, const char* text, int hilight = 1,
                   const char* okMsg = nullptr, const char* cancelMsg = nullptr,
                   const char* okText = nullptr, const char* cancelText = nullptr,
                   const char* dialogName = nullptr);
// How many boxes zuiMessageBox has shown since the start; copies the title and text of the
// last one (cut to the sizes given; null buffers are skipped). Callable from any thread: an
// unattended run names with it why a request it made was refused.
int zuiMessageBoxLast(char* title, int titleSize, char* text, int textSize);
void zuiProgressBox(const char* name, const char* title, const char* text, const char* okMsg,
                    char* unused);
