// The door's program entry and its menus.
#pragma once

#include <string>

namespace door {

// The string chosen in this run and not yet saved.
extern std::string currentSentBy;

void DoorMain();
void MainMenu();
void DrawMainScreen();
void EnterStrings();
void ListStrings();
void ChooseString();
void DeleteStrings();
void ShowDoorHelp();

}  // namespace door
