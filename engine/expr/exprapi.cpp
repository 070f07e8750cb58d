// DSRecordExpr and the five flat functions through which the dataset's
// expression lists create, evaluate and destroy record expressions.
#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/expr/expr.h"

namespace {
// A default value for a field must end in an assign to that field.
bool EndsInAssignTo(const DSRecordExpr& e) {
  // A program without instructions passes, since there is no last instruction to check.
  const DSExprNode* last = e.mainCode ? e.mainCode->LastInstruction() : nullptr;
  if (!last) return true;
  // Field numbers start at 1, so 0 and numbers past fieldCount are refused before the descriptor
  // is looked up.
  if (!e.base || e.fieldNo < 1 || uint32_t(e.fieldNo) > e.base->fieldCount) return false;
  const FieldDescriptor& f = e.base->Field(static_cast<uint32_t>(e.fieldNo));
  // Operand 2 is the assign's target. It is this field only if it goes through the record slot and
  // has the field's value and null-flag offsets.
  return last->opClass == OPCLASS_ASSIGN && last->operand2Slot == e.recordSlot &&
         last->operand2Value == f.offset && last->operand2Null == f.blankOffset;
}

void CopyMessage(char* destination, const char* message, uint32_t length) {
  size_t n = strnlen(message, length);
  // With 200 bytes and no NUL, n becomes 126 and the terminator goes to index 126, inside the
  // 128-byte buffer.
  if (n > DSRecordExpr::kMaxMessageChars) n = DSRecordExpr::kMaxMessageChars;
  std::memcpy(destination, message, n);
  destination[n] = 0;
}
}  // namespace

DSStatus DSRecordExpr::Compile(const uint8_t* block, size_t length) {
  stateSize = 0;
  const DSStatus status = CompileProgram(block, length);
  if (mainCode) mainCode->locale = locale;
  // The walk's error comes first because CompileProgram can answer 0 while compileError holds a
  // type or structure fault.
  return compileError ? compileError : status;
}

int32_t DSRecordExpr::Evaluate(uint8_t* record) {
  // Field operands reach the record through the address of currentRecord, so this one store
  // rebinds them all.
  currentRecord = record;
  mainCode->base = base;
  return mainCode->Run(record, EVAL_NORMAL, nullptr);
}

DSStatus DSExprCreate(uint32_t kind, const void* block, size_t length, uint16_t* fieldNo,
                      DSRecordExpr** object, int32_t* required, DSBASE* base) {
  if (!object) return DSERR_INVALIDPARAM;
  *object = nullptr;
  if (required) *required = 0;
  if (fieldNo) *fieldNo = 0;
  auto* e = new (kNoThrow) DSRecordExpr;
  if (!e) return DSERR_NOMEMORY;
  e->base = base;
  e->locale = base ? base->localeId : 0;
  const auto* bytes = static_cast<const uint8_t*>(block);
  const uint8_t* program = bytes;
  size_t programLength = block ? length : 0;
  if (kind == kExprKindConstraint || kind == kExprKindDefault) {
    ExprConstraintHeader header;
    if (!ReadConstraintHeader(bytes, programLength, &header)) {
      delete e;
      return DSERR_DATAPACKETMISMATCH;
    }
    CopyMessage(e->message, header.message, header.messageLength);
    e->fieldNo = static_cast<int32_t>(header.fieldNo);
    if (required && header.required) *required = 1;
    program = header.program;
    programLength = header.programLength;
  }
  DSStatus status = e->Compile(program, programLength);
  if (fieldNo) *fieldNo = static_cast<uint16_t>(e->fieldNo);
  // Runs only after a successful compile, as it reads the finished instruction list; a default
  // with field number 0 has no target to check.
  if (status == DS_OK && kind == kExprKindDefault && e->fieldNo != 0 && !EndsInAssignTo(*e))
    status = DSERR_TYPEMISMATCH;
  if (status != DS_OK) {
    delete e;
    return status;
  }
  *object = e;
  return DS_OK;
}

DSStatus DSExprCopyMessage(const DSRecordExpr* object, char* destination) {
  // Copies all 128 bytes whatever the text length, so the destination must hold that many; a null
  // object leaves it untouched.
  if (object && destination) std::memcpy(destination, object->message, DSRecordExpr::kMessageSize);
  return DS_OK;
}

int32_t DSExprEvaluate(DSRecordExpr* object, uint8_t* record, DSBASE* base) {
  if (!object || !object->mainCode) return 0;
  object->base = base;
  return object->Evaluate(record);
}

DSStatus DSExprDestroy(DSRecordExpr* object) {
  delete object;
  return DS_OK;
}

const void* DSExprResultValue(const DSRecordExpr* object) {
  const DSExprNode* last = object && object->mainCode ? object->mainCode->LastInstruction() : nullptr;
  // The base pointer behind the slot is tested too: a result in the record has none until an
  // evaluation binds one.
  if (!last || !last->resultSlot || !*last->resultSlot) return nullptr;
  if (last->resultNull && *last->ResultNull()) return nullptr;
  return last->Result();
}
