// zui_factory.cpp: widgets made by class name from registered prototypes,
// registration under unique names, the factory's error trap, and cloning.
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "zplatform.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuicolor.h"
#include "zuifpsgraph.h"
#include "zuiline.h"
#include "zuifilelist.h"
#include "zuifilepicker.h"
#include "zuilist.h"
#include "zuipanel.h"
#include "zuiplot.h"
#include "zuiplot3d.h"
#include "zuitexteditor.h"
#include "zuivar.h"
#include "zuivaredit.h"
#include "zuipicture.h"
#include "zuipluginview.h"
#include "zuislider.h"
#include "zuitext.h"

// Calls the assertion failure directly instead of through assert, so these checks stay in a build
// that defines NDEBUG.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

// The class registry, made on the first registration: prototypes register from
// static initialisers in any order.
ZHashTable* factoryTablePtrs = nullptr;
ZHashTable* factoryTableSize = nullptr;
ZHashTable* factoryTableSuperclass = nullptr;

// Counts every generated name.
int zuiNameCounter = 1;

// Messages pile up in one string until the trap is set again. With "ab" held and "cd" added,
// realloc is asked for 2 + 2 + 1 bytes and the copy starts on the old terminator. The buffer must
// come from the malloc family, as zuiSetErrorTrap frees it.
void trapError(const std::string& text) {
    size_t old = ZUI::zuiErrorMsg ? strlen(ZUI::zuiErrorMsg) : 0;
    char* s = (char*)realloc(ZUI::zuiErrorMsg, old + text.size() + 1);
    memcpy(s + old, text.c_str(), text.size() + 1);
    ZUI::zuiErrorMsg = s;
}

}  // namespace

ZUI ZUI::templateCopy("ZUI", "NONE");

// Widget classes register from static objects in their own files, which a
// program made from the static library would leave out when no code names the
// class: naming every prototype here keeps them all in.
extern ZUI* const zuiLinkedClasses[];
// The extern declaration above gives this const array external linkage; without it the array would
// be local to the file and could be dropped as unused.
ZUI* const zuiLinkedClasses[] = {
    &ZUIPanel::templateCopy,     &ZUIButton::templateCopy,    &ZUICheck::templateCopy,
    &ZUICheckMulti::templateCopy, &ZUIRadioButton::templateCopy, &ZUITabButton::templateCopy,
    &ZUITabPanel::templateCopy,  &ZUITextEditor::templateCopy, &ZUIVar::templateCopy,
    &ZUIVarEdit::templateCopy,   &ZUIText::templateCopy,      &ZUILine::templateCopy,
    &ZUIPicture::templateCopy,   &ZUIPluginView::templateCopy, &ZUIColor::templateCopy,
    &ZUISlider::templateCopy,    &ZUIFPSGraph::templateCopy,  &ZUIPlot::templateCopy,
    &ZUIList::templateCopy,      &ZUIPlot3d::templateCopy,    &ZUIFileList::templateCopy,
    &ZUIFilePicker::templateCopy,
};

// The prototype is kept by pointer and must outlive the registry. The three tables are made
// together, so testing one is enough.
void ZUI::factoryRegisterClass(ZUI* prototype, int size, const char* className,
                               const char* superName) {
    if (!factoryTablePtrs) {
        factoryTablePtrs = new ZHashTable(64);
        factoryTableSize = new ZHashTable(64);
        factoryTableSuperclass = new ZHashTable(64);
    }
    factoryTablePtrs->putP(className, prototype);
    factoryTableSize->putI(className, size);
    factoryTableSuperclass->putS(className, superName);
}

int ZUI::factoryHasClass(const char* className) {
    return factoryTablePtrs && className && factoryTablePtrs->getp(className) ? 1 : 0;
}

// The superclass is looked up here and not at registration, as it may register later than its
// subclass. A name that never registered gives null, which ends a walk up the classes.
const char* ZUI::factorySuperclass(const char* className) {
    if (!factoryTableSuperclass || !className) return nullptr;
    const char* super = factoryTableSuperclass->getS(className);
    if (!super || !factoryTablePtrs->getp(super)) return nullptr;
    return super;
}

ZUI* ZUI::factory(const char* newName, const char* className) {
    if (!factoryTablePtrs) zuiFail("factoryTablePtrs");
    const char* cls = className ? className : "";
    int size = factoryTableSize->getI(cls, 0);
    ZUI* templateCopy = (ZUI*)factoryTablePtrs->getp(cls);
    if (!size || !templateCopy) {
        // An unknown class ends the program unless the trap is on; then the error text is
        // collected and a plain ZUI is made, which still carries the class name asked for.
        if (!zuiErrorTrapping) zuiFail("size && templateCopy && \"ZUI widget not found.\"");
        trapError(std::string("ZUI Error: Factory failed to find type=") + cls + "\n");
        templateCopy = &ZUI::templateCopy;
    }
    ZUI* z = templateCopy->factoryCreate();
    // A class without ZUI_CLASS_CREATE would silently make its base class.
    if (typeid(*z) != typeid(*templateCopy)) zuiFail("class lacks ZUI_CLASS_CREATE");
    // cloneMe reads this entry to make a copy of the same class.
    z->putS("class", cls);
    z->listenAs(cls);
    z->registerAs(newName);
    z->factoryInit();
    z->styleRequest();
    z->appendNotifyMsg("hidden", "type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this");
    return z;
}

// The new name is tested before the old one is released, so registering a widget again under the
// name it already holds fails as a duplicate.
void ZUI::registerAs(const char* newName) {
    if (newName && *newName && zuiByNameHash.getp(newName))
        zuiFail("!zuiByNameHash.getp(newName) && \"duplicate name exists\"");
    // The old entry goes only if it points to this widget; another widget registered under that
    // name keeps it.
    if (name && *name && zuiByNameHash.getp(name) == this) zuiByNameHash.putP(name, nullptr, 0, 1);
    std::string n = newName && *newName ? newName : "";
    if (n.empty()) n = "zui-" + std::to_string(zuiNameCounter++);
    // Catches a generated name that is already in use, such as "zui-7" given explicitly to a
    // widget before the counter reached 7.
    if (zuiByNameHash.getp(n.c_str())) zuiFail("zuiByNameHash.getS(newName) == 0");
    zuiByNameHash.putP(n.c_str(), this);
    free(name);
    name = strdup(n.c_str());
}

void ZUI::init() {
    ZHashTable::init(64);
    factoryInit();
}

// The factory registers the copy under its own name and sets it up as new; the source's table
// entries are then copied over that, and the members below are carried across one by one. The
// style is requested again because the factory's request came before those entries were there.
ZUI* ZUI::cloneMe(char* newName) {
    ZUI* c = factory(newName, getS("class", "ZUI"));
    c->ZHashTable::init(64);
    c->copyFrom(*this);
    c->layoutManual = layoutManual;
    c->layoutIgnore = layoutIgnore;
    c->hidden = hidden;
    c->container = container;
    c->styleRequest();
    return c;
}

// Children are copied depth first under generated names, since their own names are still
// registered to the source's children and a second use would end the program. The returned copy
// has no parent; the caller attaches it.
ZUI* ZUI::clone(ZUI* source, char* newName) {
    ZUI* copy = source->cloneMe(newName);
    for (ZUI* child = source->headChild; child; child = child->nextSibling) {
        clone(child, nullptr)->attachTo(copy);
    }
    return copy;
}

// Switching either way discards the collected text, so a caller must read zuiErrorMsg before it
// turns the trap off.
void ZUI::zuiSetErrorTrap(int on) {
    free(zuiErrorMsg);
    zuiErrorMsg = nullptr;
    zuiErrorTrapping = on;
}

int ZUI::canLayout() { return !hidden && !layoutManual && !layoutIgnore; }
