/*
 * Runs the door's menus over the caller's strings. DoorMain starts the kit, copies the current
 * string out of DoorInfo, loads the record and hands over to MainMenu, which redraws its screen
 * after each command. The screens change callerRecord and currentSentBy in memory only; the S
 * command is what writes both back, so leaving without it drops the changes.
 */
#include "door/menus.h"

#include "door/sent_by_file.h"
#include "pc/runtime.h"
#include "screen/files.h"
#include "screen/format.h"
#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/show_file.h"
#include "session/startup.h"

namespace door {

// The working choice: ChooseString replaces it, while DoorInfo keeps the earlier string until S is
// pressed.
std::string currentSentBy;

namespace {

using session::GetKey;
using session::GotoXY;
using session::InputLine;
using session::NewLine;
using session::WriteLine;
using session::WriteText;

const char* const MissingFile = "|04\xFE |15Missing File - Contact SysOp";

// Numbers are 1-based, so Slot(1) is slot[0]; callers must keep to 1..SlotCount. The result is a
// reference, and assigning to it or clearing it edits the record itself.
std::string& Slot(int number) { return callerRecord.slot[static_cast<size_t>(number - 1)]; }

// Shows a screen of the door, or says it is missing.
void ShowScreen(const char* name) {
    // The check adds the extension itself, but ShowFile gets the bare name.
    if (screen::FileExists(std::string(name) + ".Ans"))
        session::ShowFile(name, false);
    else {
        NewLine();
        WriteLine(MissingFile);
    }
}

// The caller's strings are the caller's text: their colour codes are
// carried out, their macros shown as typed. A macro there would read host
// files whose absence ends the door (BBS.DAT, a CONFER.CFG record), and
// "@CLS@" would clear the very screen that lists it.
struct CallersText : session::ScopedExpansions {
    CallersText() : ScopedExpansions(session::Session.pipeCodes, false, session::Session.xCodesOn) {}
};

// Starts on row 3 and leaves the cursor on row 8: four lines, then a blank one. ChooseString and
// DeleteStrings place their prompts and input on row 8, so a change in height here must be carried
// over to them.
void Banner() {
    const std::string dots = ".............................................|14 OK! |02:";
    GotoXY(3, 3);
    WriteLine("|02.--------------------------------------------------------------------------.");
    WriteText("|02  ||14 -|04 READiNG  DATABASE....");
    WriteLine(dots);
    WriteText("|02  ||14 -|04 CHECKiNG DATABASE....");
    WriteLine(dots);
    WriteText("  |02`--------------------------------------------------------------------------");
    WriteLine("'");
    NewLine();
}

// A one-character answer, read until it is one of `accepted`.
char AskDigit(uint8_t column, uint8_t row, std::string_view accepted) {
    // An empty answer fails the size test and is asked again at the same spot.
    std::string answer;
    for (;;) {
        GotoXY(column, row);
        InputLine(answer, 1, true, true, ' ');
        if (answer.size() == 1 && accepted.find(answer[0]) != std::string_view::npos) return answer[0];
    }
}

}  // namespace

void DoorMain() {
    session::KitStartUp();
    session::KitStart();
    currentSentBy = session::DoorInfo.Str(session::doorinfo::sentBy);
    LoadSentByRecord();
    MainMenu();
    pc::Halt(0);
}

void DrawMainScreen() {
    session::ClearScreen();
    ShowScreen(".\\KRV_SP10");
    GotoXY(22, 11);
    // Declared after ShowScreen so that the door's own screen is shown under the session's normal
    // settings.
    const CallersText callers;
    WriteText(currentSentBy);
    GotoXY(22, 10);
    WriteText(session::DoorInfo.Str(session::doorinfo::sentBy));
}

void MainMenu() {
    for (;;) {
        DrawMainScreen();
        GotoXY(32, 18);
        char key = 0;
        // Lower case works too, and other keys are swallowed without a redraw. The literal is
        // split after \x1b because a hex escape takes in every hex digit that follows, and would
        // swallow 1234.
        do key = screen::UpCase(static_cast<char>(GetKey()));
        while (std::string_view("\x1b" "1234HQS").find(key) == std::string_view::npos);
        switch (key) {
            case '1': EnterStrings(); break;
            case '2': ListStrings(); break;
            case '3': ChooseString(); break;
            case '4': DeleteStrings(); break;
            case 'H': ShowDoorHelp(); break;
            case 'S':
                SaveSentByRecord(callerRecord);
                // DoorInfo gets at most SlotLength characters, the same cut that EnterStrings
                // makes.
                session::DoorInfo.SetStr(session::doorinfo::sentBy, currentSentBy.substr(0, SlotLength));
                break;
            default: return;  // Q or ESC
        }
    }
}

void EnterStrings() {
    session::ClearScreen();
    std::string answer;
    int n = 0;
    do {
        GotoXY(1, 2);
        WriteText("|03 How many strings do you want to enter (max. 5)? ");
        GotoXY(50, 2);
        InputLine(answer, 1, true, true, ' ');
        if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '5') n = answer[0] - '0';
    } while (n == 0);

    GotoXY(10, 10);
    NewLine();
    NewLine();
    NewLine();
    const std::string rule = "|02:-----------------------------------------------------------------------------:|15";
    WriteLine(rule);
    WriteLine("   @X01 [X01]     @X02 [X02]     @X03 [X03]     @X04 [X04]     @X05 [X05]     @X06 [X06]     @X07 [X07]");
    WriteLine("   @X08 [X08]     @X09 [X09]     @X0A [X0A]     @X0B [X0B]     @X0C [X0C]     @X0D [X0D]     @X0E [X0E]");
    // With the colour code taken out, 9 characters and 71 spaces fill 80 columns, hence no line
    // end here.
    WriteText("   @X0F [X0F]" + std::string(71, ' '));
    WriteLine(rule);
    WriteLine(" |03 THE PCB COLOURS ABOVE ARE SUPPORTED. REMEMBER TO WRITE \"@\" AT THE BEGINING.  ");
    WriteLine(" |03 EXAMPLE: |05@X0G" + std::string(61, ' '));

    bool full = false;
    for (int k = 1; k <= n && !full; ++k) {
        GotoXY(2, static_cast<uint8_t>(k + 3));
        WriteText("|15Enter your string: ");
        InputLine(answer, 55, true, true, ' ');
        // Assumed full until a free slot turns up. With two slots free and n = 3, the third string
        // is typed, finds no place and is dropped, and the message follows.
        full = true;
        for (int i = 1; i <= SlotCount; ++i)
            if (Slot(i).empty()) {
                // An empty string leaves the slot free, so the next pass fills the same one.
                Slot(i) = answer.substr(0, SlotLength);
                full = false;
                break;
            }
    }
    if (full) {
        GotoXY(2, 6);
        WriteText("NOT ENOUGH SPACE FREE! DELETE AN OLD STRING!");
        GetKey();
    }
}

void ListStrings() {
    session::ClearScreen();
    Banner();
    NewLine();
    {
        // The block ends the caller's settings before the door's own prompt is written.
        const CallersText callers;
        for (int i = 1; i <= SlotCount; ++i) WriteLine("|14 -|15 " + Slot(i));
    }
    NewLine();
    WriteLine("PRESS A KEY TO CONTiNUE....");
    GetKey();
}

void ChooseString() {
    session::ClearScreen();
    Banner();
    WriteText("  CHOOSE YOUR STRING (0-5): ");
    NewLine();
    {
        const CallersText callers;
        for (int i = 1; i <= SlotCount; ++i) {
            GotoXY(3, static_cast<uint8_t>(10 + i));
            WriteLine("|11[" + std::to_string(i) + "].....: " + Slot(i));
        }
    }
    uint8_t key = 0;
    do {
        GotoXY(29, 8);
        key = GetKey();
    } while (key != session::KeyEscape && (key < '0' || key > '5'));
    // ESC ends the whole program from here, not just this screen, and nothing is saved.
    if (key == session::KeyEscape) pc::Halt(0);
    // 0 keeps the current string; an empty slot can be chosen and makes it empty.
    if (key != '0') currentSentBy = Slot(key - '0');
}

void DeleteStrings() {
    session::ClearScreen();
    Banner();
    // Counts rounds, not deletions: with n = 2, a blank first answer and then slot 4 ends the loop
    // with one string deleted.
    int pass = 0;
    WriteLine("|03    HOW MANY STRINGS DO YOU WANT TO DELETE (0-5)? ");
    const int n = AskDigit(51, 8, "012345") - '0';
    if (n == 0) return;
    for (;;) {
        ++pass;
        GotoXY(1, 8);
        // Wipes the previous prompt and answer, which the next text might not cover.
        WriteText(std::string(61, ' '));
        GotoXY(1, 8);
        WriteLine("|03    WHiCH SENTBY-STRiNG DO YOU WANT TO DELETE? ");
        {
            const CallersText callers;
            for (int i = 1; i <= SlotCount; ++i) {
                GotoXY(3, static_cast<uint8_t>(10 + i));
                WriteLine("|04[|05" + std::to_string(i) + "|04].....: " + Slot(i));
            }
        }
        GotoXY(49, 8);
        std::string answer;
        InputLine(answer, 1, true, true, ' ');
        const bool named = answer.size() == 1 && answer[0] >= '1' && answer[0] <= '5';
        if (named) Slot(answer[0] - '0').clear();
        // Only a slot named on the n-th pass or later ends the deleting.
        if (named && pass >= n) return;
    }
}

void ShowDoorHelp() {
    // If the screen is missing, its message appears instead and the key is still awaited.
    ShowScreen(".\\KRV_HELP");
    WriteText("   -----------------------> PRESS A KEY TO RETURN! <-----------------------");
    GetKey();
    session::ClearScreen();
}

}  // namespace door
