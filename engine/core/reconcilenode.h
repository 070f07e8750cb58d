// Reconcile with a provider's answer: the delta map that pairs the records of
// a delta packet with the dataset's own, and the node tree that walks one
// dataset level (and its details) over the rows of a result packet.
//
// A result packet's rows are an error dataset: fields 1 to 6 are
// ERROR_RECORDNO (the 1-based delta record a row answers), ERROR_RESPONSE,
// ERROR_MESSAGE, ERROR_CONTEXT, ERROR_CATEGORY and ERROR_CODE; from field 7
// on the dataset's own fields hold the values the provider has now, so a
// nested field n of the dataset is field n + 6 of the result.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/core/settle.h"

// The error fields of a result row, by position.
constexpr uint32_t kErrorRecordNo = 1;
constexpr uint32_t kErrorResponse = 2;
constexpr uint32_t kErrorMessage = 3;
constexpr uint32_t kErrorContext = 4;
constexpr uint32_t kErrorCategory = 5;
constexpr uint32_t kErrorCode = 6;
constexpr uint32_t kErrorFieldCount = 6;  // data fields start after these

// Handler answers: 1 + the platform component's reconcile action.
enum : int32_t {
  kAnswerSkip = 1,
  kAnswerAbort = 2,  // skip, and ask the handler no more
  kAnswerMerge = 3,
  kAnswerCorrect = 4,
  kAnswerCancel = 5,
  kAnswerRefresh = 6,
};
// An ERROR_RESPONSE that ends the reconcile after its row.
constexpr uint32_t kResponseAbort = 2;

// A zero-filled work buffer from the engine's heap blocks, freed with itself.
class WorkBuffer {
 public:
  WorkBuffer() = default;
  ~WorkBuffer() { FreeBlock(data_); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  // `bytes` (at least one) zero-filled; 9473 with nothing held.
  DSStatus Make(size_t bytes);
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

// Delta record i (from 1) of one level answered by the dataset's records:
// the level's compacted change log walked in order, a modify that changed
// nothing passed over, a modify giving its original (ROWSTATE_ORIGINAL) and
// then its new version (ROWSTATE_MODIFIED), any other entry its record with
// the action's low byte as state.
class DeltaMap {
 public:
  // The map of `base` against the loaded `delta` (null: none, which must
  // then have no records). 16389 when the delta's record count or states
  // differ from the map, 9473.
  DSStatus Build(DSBASE* base, DSBASE* delta);
  uint32_t Count() const { return count_; }
  // The chains the compacted log held, changed or not.
  uint32_t ChainCount() const { return chains_; }
  uint32_t RecordAt(uint32_t i) const {
    return reinterpret_cast<const uint32_t*>(records_.get())[i - 1];
  }
  uint8_t StateAt(uint32_t i) const { return states_.get()[i - 1]; }
  bool Handled(uint32_t i) const { return handled_.get()[i - 1] != 0; }
  void MarkHandled(uint32_t i) { handled_.get()[i - 1] = 1; }
  // A modified version at i is answered with its original at i - 1.
  bool IsPair(uint32_t i) const { return StateAt(i) == ROWSTATE_MODIFIED && i > 1; }
  // The changes no answer settled, as chains to accept, in map order: a
  // pair by its original (so a record modified twice leaves the log whole),
  // detail-updated records left out.
  void UnhandledChains(std::vector<SettleChainItem>* chains) const;

 private:
  uint32_t count_ = 0;
  uint32_t chains_ = 0;
  WorkBuffer records_, states_, handled_;
};

// True when `theirs` has at least `offset` fields and, from its field
// offset + 1, matches `base` as DSBASE::FieldsAlike does.
bool FieldsMatch(const DSBASE& base, const DSBASE& theirs, uint32_t offset);
// An error field that holds a record number, response, category or code.
bool IsErrorIntField(const FieldDescriptor& f);
// An error field that holds a message or context text.
bool IsErrorTextField(const FieldDescriptor& f);

// A new dataset loaded from one packet, released with itself.
class LoadedPacket {
 public:
  LoadedPacket() = default;
  ~LoadedPacket();
  LoadedPacket(const LoadedPacket&) = delete;
  LoadedPacket& operator=(const LoadedPacket&) = delete;
  // 9986 when no dataset can be made, else the load's status.
  DSStatus Load(PacketArray packet);
  DSBASE* get() const { return base_; }

 private:
  DSBASE* base_ = nullptr;
};

// The chains one level accepts.
struct LevelChains {
  DSBASE* base;
  std::vector<SettleChainItem> chains;
};
// Accepts every level's chains in order, one pass over each log as
// DSBASE::SettleChains makes it, with the room for every level made first:
// 9473 with nothing changed.
DSStatus SettleLevels(const std::vector<LevelChains>& levels);
// The change index made again from the settled log (a shortfall of memory
// is not answered: the index then lists fewer records).
void RebuildChangeIndex(DSBASE& base);

// What an action answers to leave the status as it was (answers 0, 7 and up).
constexpr DSStatus kStatusKept = -1;
// The handler asked until an answer is carried out: `ask` (null: no
// handler) gives the answer for the previous attempt's status, 0 at first;
// an answer 2 switches the handler off for good (`*handlerOff`) and counts
// as 1, as does a handler switched off. `carry` carries an answer out: its
// status (non-zero asks again), kStatusKept, or with `*ends` set the
// status that ends the call. An empty or missing change log of `base`
// ends the call with the status, nothing carried out. `*done`: an answer
// was carried out.
using AskHandler = std::function<int32_t(int32_t status)>;
using CarryAnswer = std::function<DSStatus(int32_t answer, bool* ends)>;
DSStatus AskUntilCarriedOut(DSBASE* base, bool* handlerOff, const AskHandler& ask,
                            const CarryAnswer& carry, bool* done);

// What every node of one reconcile shares.
struct ReconcileRun {
  ClientData client = 0;
  ReconcileHandler handler = nullptr;
  bool handlerOff = false;  // an answer 2 switched it off
  bool stop = false;        // an ERROR_RESPONSE 2 ended the reconcile
};

// One dataset level of a reconcile.
class ReconcileNode {
 public:
  ReconcileNode(ReconcileRun* run, DSBASE* base, DSBASE* delta, DSBASE* result, DSBASE* reconcile,
                std::vector<int32_t> path);
  // Gives the reconcile dataset its logging back.
  ~ReconcileNode();
  ReconcileNode(const ReconcileNode&) = delete;
  ReconcileNode& operator=(const ReconcileNode&) = delete;

  // Checks the level against its packets and builds its children, its map
  // and its buffers, before anything changes: 16389 for fields that differ
  // in type or length, error fields of the wrong kind, an ERROR_RECORDNO
  // outside the delta or a delta that does not match the log; 9986 for a
  // reconcile dataset that lacks the level or differs from it; 9473.
  DSStatus Build();
  // The result rows of this level, in order: each row's details first, then
  // the row itself through the handler. Stops after a row whose response is 2.
  DSStatus ReconcileRows(const uint32_t* rows, uint32_t count);
  // Every result row of this level (top level).
  DSStatus ReconcileAllRows();
  // Accepts every change of this level and its children that no answer
  // settled, children first; 9473 with nothing changed.
  DSStatus SettleUnhandled();
  // Every level's change index, after the log was settled.
  void RebuildChangeIndexes();

 private:
  struct Child {
    uint32_t nestedField;
    std::unique_ptr<ReconcileNode> node;
  };
  // The current row.
  struct Row {
    uint32_t resultRow = 0;
    uint32_t deltaRecord = 0;
    uint32_t original = 0;  // the original version, or the record itself
    uint32_t record = 0;    // the new version of a pair, else 0
    uint8_t state = 0;
    bool pair = false;
    bool provider = false;
    uint32_t providerRecord = 0;  // in the reconcile dataset
  };

  DSStatus CheckLevel() const;
  // The unsettled chains of the children, then of this level.
  void CollectUnhandled(std::vector<LevelChains>* levels) const;
  DSStatus BuildChildren();
  DSStatus PrepareRow(uint32_t resultRow);
  DSStatus ReconcileDetails();
  DSStatus FillConflictRecords();
  DSStatus CallHandler();
  DSStatus CarryOut(int32_t answer, int32_t code, bool* ends);
  // A record of the reconcile dataset with every field not changed, then
  // the fields of `source`'s record from `offset` + 1; its number into `made`.
  DSStatus AddReconcileRecord(DSBASE* source, uint32_t sourceRecord, uint32_t offset, uint8_t state,
                              uint32_t* made);
  bool ProviderValuesPresent(uint32_t resultRow) const;
  uint32_t ResultInt(uint32_t row, uint32_t fieldNo) const;
  // The dataset record that the handler's current record stands for.
  uint32_t CurrentRecord() const { return row_.pair ? row_.record : row_.original; }

  ReconcileRun* run_;
  std::vector<int32_t> path_;
  std::vector<Child> children_;
  DSBASE* base_;
  DSBASE* delta_;
  DSBASE* result_;
  DSBASE* reconcile_;
  int32_t reconcileNoLog_ = 0;
  DeltaMap map_;
  WorkBuffer original_, provider_, modified_;  // reconcile layout
  WorkBuffer work1_, work2_;                   // the dataset's layout
  Row row_;
};
