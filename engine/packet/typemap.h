// The map between a packet column's type word and a field's DSFieldType,
// both ways. The two are not inverse everywhere: a reference field is
// written with TC_REFERENCE and reads back as type 0, and a string's width
// travels in its WIDTH parameter, not in its type word.
#pragma once
#include <cstdint>

#include "engine/core/interfaces.h"

// The DSFieldType of a type word and its units: bits 0-15, or 0 with
// TW_VARYING. 0 (type 0 for a class or width the map lacks), or 10000 for a
// repeated type word, which no field can hold.
DSStatus FieldTypeOfTypeWord(uint32_t typeWord, int32_t* fieldType, uint32_t* units);

// The type word a field is written with, from its type, its length in the
// record and its units1; 0 for a type that has none.
uint32_t TypeWordOfFieldType(int32_t fieldType, int32_t length, int32_t units1);

// A field descriptor from a packet column: name, type and units (into units1
// for ADT, array and nested dataset, whose length in the record is 0, 0 and
// 4; into the length for every other type) and the attribute word,
// sign-extended. Everything else is zero until the column's parameters and
// the layout fill it. 0, or 10000 as FieldTypeOfTypeWord.
DSStatus FieldFromPacketColumn(const PacketColumnDesc& column, FieldDescriptor* field);
