// DSArray: the engine's growable array of fixed-size elements, numbered from
// 1. The detail-link list, the field-descriptor list of the packet reader and
// the savepoint table are built on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSArray {
 public:
  // Capacity 0, element size 0, growth step 1.
  DSArray();
  // Frees the items.
  ~DSArray();
  DSArray(const DSArray&) = delete;
  DSArray& operator=(const DSArray&) = delete;

  // Frees any items, sets the shape with count 0 and grows to the initial
  // capacity when it is above 0; 9473 when that fails (the array then empty).
  DSStatus Setup(uint32_t initialCapacity, uint32_t elementSize, uint32_t growthStep);
  // Room for n more elements, zero-filled, the old ones kept; 9473 with
  // nothing changed.
  DSStatus GrowBy(uint32_t n);
  // Copies the element after the last one, growing when full; its 1-based
  // index into `index` (when given). 9473 with nothing changed.
  DSStatus AppendItem(const void* element, uint32_t* index);
  // The element's address; null for 0, an index above the count, or no items.
  void* ItemAt(uint32_t index) const;

  uint32_t reserved = 1;  // no reader
  uint32_t capacity = 0;
  uint32_t growthStep = 1;
  uint32_t elementSize = 0;
  uint32_t count = 0;
  uint8_t* items = nullptr;  // heap block of capacity elements
  uintptr_t ownerWord = 0;   // the owner's: a master dataset, a savepoint generation
};

// DSDescList: FieldDescriptors as the packet reader collects them.
class DSDescList : public DSArray {
 public:
  // Growth step of the descriptor list.
  static constexpr uint32_t kGrowthStep = 10;
  // An array of 76-byte descriptors with room for `initialCapacity`; a
  // failed allocation leaves it empty (capacity 0).
  explicit DSDescList(uint32_t initialCapacity);
  // Descriptor `number` (from 1), or null as ItemAt.
  FieldDescriptor* DescriptorAt(uint32_t number) const {
    return static_cast<FieldDescriptor*>(ItemAt(number));
  }
};
