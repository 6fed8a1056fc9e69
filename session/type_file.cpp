/*
 * Takes a file name from a status-bar prompt and, if the file exists, shows it on a new line.
 */
#include "session/type_file.h"

#include "screen/files.h"
#include "session/bar_prompt.h"
#include "session/output.h"
#include "session/show_file.h"

namespace session {

void TypeFileCommand() {
    const std::string name = BarFilePrompt("[ ^Enter path + filename to display or Esc to quit^ ]");
    if (!screen::FileExists(name)) return;
    NewLine();
    ShowFile(name, true);
}

}  // namespace session
