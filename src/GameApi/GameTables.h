// The two game tables: every family of game script functions joined into the
// first and the second table that the script host registers after its engine
// table (first, then second; a later name replaces an earlier one).
//
// A family lives in <Family>Functions.{h,cpp} and offers
// Get<Family>Functions() for the first table and, only where it has names of
// the second table, Get<Family>SecondFunctions(); each is a list ended by a
// null entry. Adding a family is one line in each list of GameTables.cpp.
#pragma once

#include "Script/ScriptApi.h"

// The joined tables, built on first use; each ends with a null entry.
const SPScriptFunction* GetFirstGameTable();
const SPScriptFunction* GetSecondGameTable();

// Hands both tables to the script host. Call before the first script loads.
void InstallGameTables();
