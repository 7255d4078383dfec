// cpui_firststeps.cpp: the first-steps line over the empty plot area. Checked every frame
// (a look-up and three counts) rather than at each command: a mechanism, an experiment or an import each ends the
// empty state, through many different handlers.
#include "cpui_firststeps.h"

#include "_kin.h"
#include "kin_data.h"
#include "zui.h"

int projectIsEmpty() {
    if (kSystem.reactionCount() > 0 || kSystem.experiments.count > 0) return 0;
    projectData.mutex.lock();
    int held = (int)projectData.collections.count + (int)projectData.traces.count;
    projectData.mutex.unlock();
    return held == 0;
}

void showFirstStepsHint() {
    ZUI* hint = ZUI::zuiFindByName("kinFirstStepsHint");
    if (!hint) return;
    int show = projectIsEmpty();
    if (show == !hint->getI("hidden", 0)) return;
    hint->putI("hidden", !show);
    ZUI::layoutRequest();
    hint->dirty(0, 0, 0, 0);
}
