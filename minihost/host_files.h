// The host's files for one node: the door information record written for
// each call, the configuration each node needs, and the sent-by string the
// door hands back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace minihost {

// dir/name, or the entry of dir that matches it apart from case (the door
// looks names up the DOS way, so MRVDOOR.Da3 is the node's file too).
std::string HostFile(const std::string& dir, const std::string& name);

std::string DoorInfoName(int node);  // MRVDOOR.DA<n>
std::string ConfigName(int node);    // MEROVIA.CF<n>

// The record a call starts from: the built-in one (a caller with ANSI,
// sixty minutes, security level 10), or a file's bytes, at least one
// record long (any further bytes go to every node's file unchanged).
std::vector<uint8_t> BuiltInDoorInfo();
bool LoadDoorInfoTemplate(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The template with the call's fields: userName, a remote call on COM1
// with ANSI, the node's number.
std::vector<uint8_t> DoorInfoForCall(std::vector<uint8_t> record, const std::string& name, int node);

// The template says the line goes through a FOSSIL driver (commType 3).
bool WantsFossil(const std::vector<uint8_t>& record);

// The path names a directory (or a link to one).
bool IsDir(const std::string& path);

// Writes a whole file beside its old version and renames it over, so the
// door never finds half of one.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The door information the door left: the sent-by string in force.
std::optional<std::string> SentByOf(const std::string& path);

}  // namespace minihost
