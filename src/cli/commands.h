// The table of commands and the commands, by family: reading.cpp (search,
// list, show, titles), writing.cpp (add, edit, delete), exchange.cpp
// (export, import), help.cpp (help and the shells' completion).
#pragma once
#include <span>
#include <string>

#include "cli/shared.h"

namespace cli {

// Bits of the options a command takes.
enum : unsigned { kDir = 1, kCategory = 2, kRange = 4, kFormat = 8, kDos = 16, kJson = 32, kCut = 64, kYes = 128 };

// kCreates: writes, and makes a missing directory; kNone: opened by the
// command itself, if at all.
enum class Access { kNone, kReads, kWrites, kCreates };

using Run = int (*)(const Options&, const DataDir&, const Io&);

struct Command {
  const char* name;
  unsigned options;
  Access access;
  const char* synopsis;  // message id: the German names the operands in German
  const char* what;  // message id: the command's help, lines ended by "\n"
  Run run;
  bool hidden = false;  // not listed (the shells' completion asks it)
};

// Every command, in the order of the help.
std::span<const Command> Commands();
const Command* FindCommand(const std::string& name);

// The help of one command, and the command nearest to a mistyped name.
std::string CommandHelp(const Command& c);
const Command* NearestCommand(const std::string& word);

int Search(const Options& o, const DataDir& d, const Io& io);
int List(const Options& o, const DataDir& d, const Io& io);
int Show(const Options& o, const DataDir& d, const Io& io);
int Titles(const Options& o, const DataDir& d, const Io& io);

int Add(const Options& o, const DataDir& d, const Io& io);
int Edit(const Options& o, const DataDir& d, const Io& io);
int Delete(const Options& o, const DataDir& d, const Io& io);
int Trash(const Options& o, const DataDir& d, const Io& io);
int Restore(const Options& o, const DataDir& d, const Io& io);
int Check(const Options& o, const DataDir& d, const Io& io);

int Export(const Options& o, const DataDir& d, const Io& io);
int Import(const Options& o, const DataDir& d, const Io& io);

int Help(const Options& o, const DataDir& d, const Io& io);
int Complete(const Options& o, const DataDir& d, const Io& io);

}  // namespace cli
