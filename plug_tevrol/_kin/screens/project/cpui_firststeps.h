// cpui_firststeps.h: the line where the plots will be that tells a user with an empty
// project how to begin.
#pragma once

// 1 while the project has no reaction, no experiment and no data.
int projectIsEmpty();
// Shows the line "kinFirstStepsHint" while the project is empty and hides it after; a
// change of state only touches the widget. Called every frame.
void showFirstStepsHint();
