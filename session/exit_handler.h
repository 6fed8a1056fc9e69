// One way out: however the program ends, the exit handler hands the host
// its records back, lets go of the line and restores the console; a
// run-time error is reported in plain words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

std::string ErrorClassText(uint8_t code);
std::string ErrorMessage(uint8_t code);

// Installs the exit handler in front of the exit chain (at start-up).
void InstallExitHandler();
void ExitHandler();
void WriteErrorLine(uint8_t code);
[[noreturn]] void AbnormalTermination(uint8_t code, std::string_view message);
[[noreturn]] void ReportErrorAndExit(uint8_t code, std::string_view message);

// The running program's full path, as the report names it.
std::string ProgramPath();

}  // namespace session
