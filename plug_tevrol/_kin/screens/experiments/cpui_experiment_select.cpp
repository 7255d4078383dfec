// cpui_experiment_select.cpp: the refusal of an experiment tab's selection while a fit
// or DuvAvovi search runs. A tab shows its panel before it asks for the selection, so a
// refusal also puts the old tab and panel back: the panel on screen is always the
// selected experiment's, which every handler edits.
#include <string>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "ui_plots_exp.h"
#include "zmsg.h"
#include "zui.h"

namespace {

void tabSelectedQuietly(int index, int selected) {
    ZUI* tab = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentTabButton", index).c_str());
    if (!tab) return;
    // Marked as announced, so that the tab does not send its selection again.
    tab->putI("selected", selected);
    tab->putI("sentSelectedMsg", selected);
    tab->putI("sentUnselectedMsg", !selected);
    tab->dirty(0, 0, 0, 0);
}

}  // namespace

int experimentSelectRefuse(ZHashTable* msg) {
    if (!changeHeldWhileJobRuns("Kin_ExperimentSelect")) return 0;
    zMsgMarkUsed(msg);
    int clicked = msg->getI("expNum", -1);
    if (clicked == experimentSelected) return 1;
    tabSelectedQuietly(clicked, 0);
    if (experimentSelected < 0) return 1;
    tabSelectedQuietly(experimentSelected, 1);
    zMsgQueue("type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow toZUI=%s",
              kinWidgetName("Kin_ExperimentPanel", experimentSelected).c_str());
    return 1;
}
