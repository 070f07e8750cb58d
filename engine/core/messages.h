// The engine's message table: the English text of every status that has one.
#pragma once
#include "engine/core/dsrecords.h"

// The text of a status, or null for a code without text (8451, 10058, 10060
// and every code outside the table).
const char* MessageText(uint32_t code);
// Registers the table as the main module's string table (done once at start).
void RegisterMessageTable();
