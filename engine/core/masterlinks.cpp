// The master/detail checks that the cursor's record operations run before
// (and after) they change a record, the master lookup through the link
// index, and the carrying of changed link values into the details.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"

namespace {
constexpr char kLinkIndexPrefix[] = "LINK_INDEX_";
constexpr char kUnnamedDetail[] = "DETAIL";

// The link's master index name when it has none yet, cut to fit a name.
void ComposeLinkIndexName(const DetailLink& link, uint32_t entryNo, char* out) {
  std::string name = kLinkIndexPrefix;
  if (link.detail && link.detail->name && *link.detail->name) name += link.detail->name;
  else name += kUnnamedDetail + std::to_string(entryNo);
  name.resize(std::min<size_t>(name.size(), kMaxFieldName));
  std::memcpy(out, name.c_str(), name.size() + 1);
}

// The widest stored value a field can hand over.
size_t FieldBytes(const FieldDescriptor& f) { return f.length > 0 ? static_cast<size_t>(f.length) : 1; }

uint32_t EntryOf(const DSLinkList& links, const DetailLink* link) {
  for (uint32_t i = 1; i <= links.Count(); ++i)
    if (links.LinkAt(i) == link) return i;
  return 0;
}

bool SkipsLink(const DSBASE& master, const DetailLink& link) {
  const uint32_t f = link.nestedField;
  return f != 0 && f <= master.fieldCount && master.Field(f).subtype == fldstREFERENCE;
}
}  // namespace

DSStatus MasterRecordHasDetails(DSBASE& master, DetailLink* link, uint32_t recordNo, bool* has,
                                uint32_t* linkId) {
  *has = false;
  if (linkId) *linkId = 0;
  if (!link->detail) return DS_OK;
  const uint32_t f = link->nestedField;
  if (f != 0 && f <= master.fieldCount) {
    // Rows listed by link id see every row, whatever a detail cursor's own
    // range or filters hide.
    uint32_t id = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    DSStatus status = master.ReadStoredField(recordNo, f, &id, &blank);
    if (status || blank != BLANKSTATE_VALUE) return status;
    if (linkId) *linkId = id;
    return LinkHasDetails(link, id, has);
  }
  // Without link ids only the detail cursor knows the current master's rows.
  if (!link->detailCursor) return DS_OK;
  uint32_t count = 0;
  DSStatus status = link->detailCursor->CountRecords(&count);
  *has = status == DSERR_DETAILSNOTFETCHED || count != 0;
  return DS_OK;
}

DetailLink* DSBASE::OwnLink() const {
  if (!master || !master->links) return nullptr;
  DetailLink* link = master->links->LinkAt(linkEntryNo);
  return link && link->detail == this ? link : nullptr;
}

DSStatus DSBASE::GetMasterLinkIndex(DSLinkList* list, uint32_t entryNo, BOOL create, int32_t unique,
                                    DSIDX** index) {
  *index = nullptr;
  // 1. Only link fields have a master index.
  DetailLink* link = list ? list->LinkAt(entryNo) : nullptr;
  if (!link || link->linkFieldCount == 0) return DSERR_NOSUCHINDEX;
  // 2. The one found before, by name.
  if (link->masterIndexName[0] && FindIndexByName(link->masterIndexName, index) == DS_OK) return DS_OK;
  // 3. An ordinary index on the link fields.
  IndexDescriptor d{};
  d.fieldCount = static_cast<int32_t>(link->linkFieldCount);
  for (uint32_t i = 0; i < link->linkFieldCount; ++i) d.fields[i] = link->masterLinkFields[i];
  d.unique = unique;
  DSStatus status = FindIndexByDescriptor(&d, index);
  if (status == DS_OK) {
    std::memcpy(link->masterIndexName, (*index)->descriptor.name, kMaxFieldName);
    link->masterIndexName[kMaxFieldName] = 0;
    return DS_OK;
  }
  // 4. Not made unless asked.
  if (!create) return status;
  // 5. Made: a master that is itself a detail keeps its own link field out
  // of this key.
  if (!link->masterIndexName[0]) ComposeLinkIndexName(*link, entryNo, link->masterIndexName);
  std::memcpy(d.name, link->masterIndexName, kMaxFieldName + 1);
  ++internalIndexDepth;
  status = DefineIndex(&d);
  --internalIndexDepth;
  if (!status) status = FindIndexByName(d.name, index);
  if (status) {
    link->masterIndexName[0] = 0;
    *index = nullptr;
    return status;
  }
  (*index)->internal = 1;
  return DS_OK;
}

DSStatus DSBASE::FindMasterRecord(DSLinkList* list, uint32_t entryNo, const uint8_t* detailRecord,
                                  uint32_t* masterRecordNo, uint32_t* linkId) {
  if (masterRecordNo) *masterRecordNo = 0;
  if (linkId) *linkId = 0;
  // 1. The link index, unique.
  DSIDX* index = nullptr;
  DSStatus status = GetMasterLinkIndex(list, entryNo, TRUE, 1, &index);
  if (status) return status;
  DetailLink* link = list->LinkAt(entryNo);
  DSBASE& d = *link->detail;
  // 2. The detail's link values as a master key.
  std::vector<uint8_t> key(recordSize, 0);
  for (uint32_t i = 0; i < link->linkFieldCount && !status; ++i) {
    const uint32_t df = d.linkFields[i], mf = link->masterLinkFields[i];
    if (df == 0 || df > d.fieldCount || mf == 0 || mf > fieldCount) return DSERR_INVALIDPARAM;
    std::vector<uint8_t> value(FieldBytes(d.Field(df)), 0);
    uint8_t blank = 0;
    status = d.ReadBufferField(detailRecord, df, value.data(), &blank);
    if (status) break;
    status = blank != BLANKSTATE_VALUE ? SetBlankState(key.data(), 0, mf, blank)
                                       : WriteBufferField(key.data(), mf, value.data());
  }
  if (status) return status;
  // 3. The first master with them.
  uint32_t position = 0;
  status = index->SearchKey(link->linkFieldCount, 0, &position, TRUE, key.data());
  if (status) return status;
  // 4. The master record and its link id.
  const uint32_t m = index->RecordAt(position);
  if (masterRecordNo) *masterRecordNo = m;
  if (linkId && link->nestedField) {
    uint32_t id = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    status = ReadStoredField(m, link->nestedField, &id, &blank);
    *linkId = blank == BLANKSTATE_VALUE ? id : 0;
  }
  return status;
}

bool DSBASE::LinkFieldsChanged(const uint8_t* record, uint32_t recordNo, uint32_t count,
                               const uint16_t* fieldNos) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t f = fieldNos[i];
    if (f == 0 || f > fieldCount) continue;
    const size_t n = FieldBytes(Field(f));
    std::vector<uint8_t> stored(n, 0), given(n, 0);
    uint8_t storedBlank = 0, givenBlank = 0;
    if (ReadStoredField(recordNo, f, stored.data(), &storedBlank) ||
        ReadBufferField(record, f, given.data(), &givenBlank))
      return true;
    const bool storedSet = storedBlank == BLANKSTATE_VALUE, givenSet = givenBlank == BLANKSTATE_VALUE;
    if (storedSet != givenSet) return true;
    if (storedSet && stored != given) return true;
  }
  return false;
}

DSStatus DSBASE::CheckLinkUnique(DetailLink* link, const uint8_t* record, uint32_t recordNo) {
  // 1. Only link fields must be unique.
  if (link->linkFieldCount == 0) return DS_OK;
  // 2. The master's link index.
  DSIDX* index = nullptr;
  DSStatus status = GetMasterLinkIndex(links, EntryOf(*links, link), TRUE, 1, &index);
  if (status) return status;
  // 3-4. Another record with the values refuses, unless the default order
  // checks its own keys.
  uint32_t position = 0;
  if (index->SearchKey(link->linkFieldCount, 0, &position, TRUE, record) != DS_OK) return DS_OK;
  if (index == defaultIndex) return DS_OK;
  return recordNo == 0 || index->RecordAt(position) != recordNo ? DSERR_LINKFIELDSNOTUNIQUE : DS_OK;
}

DSStatus DSBASE::CheckInsertLinks(uint8_t* record) {
  // 1. As a master: link values unique for every link.
  if ((linkFlags & LINKFLAG_HAS_DETAILS) && links) {
    for (uint32_t i = 1; i <= links->Count(); ++i) {
      DetailLink* link = links->LinkAt(i);
      if (SkipsLink(*this, *link)) continue;
      DSStatus status = CheckLinkUnique(link, record, 0);
      if (status) return status;
    }
  }
  // 2. As a detail with link fields: a master record to belong to.
  if (!(linkFlags & LINKFLAG_IS_DETAIL) || linkFieldCount == 0 || (linkFlags & LINKFLAG_NO_MASTER_NEEDED))
    return DS_OK;
  DetailLink* link = OwnLink();
  if (!link) return DSERR_NOMASTERRECORD;
  uint32_t m = 0, x = 0;
  if (master->FindMasterRecord(master->links, linkEntryNo, record, &m, &x) || m == 0)
    return DSERR_NOMASTERRECORD;
  // Without a nested field there are no link ids to give out or carry.
  if (link->nestedField == 0) return DS_OK;
  if (x == 0) {
    x = master->nextLinkId++;
    DSStatus status = master->WriteStoredField(m, link->nestedField, &x);
    if (status) return status;
  }
  if (x & kLinkIdNotFetched) return DSERR_DETAILSNOTFETCHED;
  return linkFieldNo ? WriteBufferField(record, linkFieldNo, &x) : DS_OK;
}

DSStatus DSBASE::CheckModifyLinks(DSCursor* cursor, uint32_t recordNo, uint8_t* record, uint32_t* cascade,
                                  uint32_t* relink, uint32_t target) {
  DSStatus result = DS_OK;
  // 1. Nothing moved yet.
  if (relink) *relink = 0;
  // 2. As a master. A first pass starts with no decision left from one that failed.
  if (target == 0 && links)
    for (uint32_t i = 1; i <= links->Count(); ++i) links->LinkAt(i)->cascadePending = 0;
  if ((linkFlags & LINKFLAG_HAS_DETAILS) && links) {
    for (uint32_t i = 1; i <= links->Count(); ++i) {
      DetailLink* link = links->LinkAt(i);
      if (target != 0) {
        // The first pass decided: changed in place, the record no longer
        // shows what it had.
        if (!link->cascadePending) continue;
        link->cascadePending = 0;
        result = CascadeLinkValues(link, link->pendingLinkId, target, FALSE);
        continue;
      }
      if (SkipsLink(*this, *link)) continue;
      if (!LinkFieldsChanged(record, recordNo, link->linkFieldCount, link->masterLinkFields)) continue;
      bool has = false;
      uint32_t x = 0;
      DSStatus status = MasterRecordHasDetails(*this, link, recordNo, &has, &x);
      if (status) return status;
      if (!has) continue;
      // Cascades list the rows by link id: a link without one cannot carry
      // its details along.
      if (!(linkFlags & LINKFLAG_CASCADE_UPDATES) || link->nestedField == 0) return DSERR_NOCASCADEDUPDATES;
      status = CheckLinkUnique(link, record, recordNo);
      if (status) return status;
      link->cascadePending = 1;
      link->pendingLinkId = x;
      if (cascade) *cascade = 1;
    }
  }
  // 3. As a detail whose link values now name another master.
  if (!relink || !(linkFlags & LINKFLAG_IS_DETAIL) || !master ||
      !LinkFieldsChanged(record, recordNo, linkFieldCount, linkFields))
    return result;
  DetailLink* link = OwnLink();
  if (!link) return DSERR_NOMASTERRECORD;
  uint32_t m = 0, x = 0;
  const bool found = master->FindMasterRecord(master->links, linkEntryNo, record, &m, &x) == DS_OK && m != 0;
  const bool noMasterNeeded = (linkFlags & LINKFLAG_NO_MASTER_NEEDED) != 0;
  if (!found && !noMasterNeeded) return DSERR_NOMASTERRECORD;
  if (found && link->nestedField && x == 0) {
    // A master without details yet takes the next link id, as an insert gives it.
    x = master->nextLinkId++;
    DSStatus status = master->WriteStoredField(m, link->nestedField, &x);
    if (status) return status;
  }
  if (found && link->nestedField && (x & kLinkIdNotFetched)) return DSERR_DETAILSNOTFETCHED;
  // The new master was inserted after the one the cursor follows: its
  // insertion must come first when the log is applied.
  DSCursor* masterCursor = cursor ? cursor->MasterCursor() : nullptr;
  if (found && masterCursor && master->changeLog && (master->stateColumn[m - 1] & ROWSTATE_INSERTED)) {
    uint32_t c = 0;
    if (masterCursor->GetRecordNo(&c) == DS_OK && c != 0) {
      const uint32_t sc = master->changeLog->ChainStart(c, nullptr);
      const uint32_t sm = master->changeLog->ChainStart(m, nullptr);
      if (sc != 0 && sm > sc) {
        if (master->master) return DSERR_FLYAWAY_WRONGORDER;
        DSStatus status = master->changeLog->AppendEntry(m, c, kLogActionOrderMarker, 0);
        if (status) return status;
      }
    }
  }
  // 4. The record follows its new master's link id.
  if (linkFieldNo && link->nestedField) {
    DSStatus status = WriteBufferField(record, linkFieldNo, &x);
    if (status) return status;
  }
  *relink = 1;
  return result;
}

DSStatus DSBASE::CascadeLinkValues(DetailLink* link, uint32_t linkId, uint32_t masterRecordNo,
                                   BOOL skipModified) {
  DSBASE& d = *link->detail;
  // 1. Nothing to carry without link fields.
  if (d.linkFieldCount == 0) return DS_OK;
  // 2. The master record's own link id.
  if (linkId == 0 && link->nestedField) {
    uint8_t blank = BLANKSTATE_BLANK;
    DSStatus status = ReadStoredField(masterRecordNo, link->nestedField, &linkId, &blank);
    if (status) return status;
    if (blank != BLANKSTATE_VALUE) return DS_OK;
  }
  // 3. The rows the details test counted.
  uint32_t count = 0;
  uint32_t* listed = nullptr;
  DSStatus status = ListDetailRows(link, TRUE, linkId, &count, &listed);
  if (status || count == 0) return status;
  const std::vector<uint32_t> rows(listed, listed + count);
  // 4-5. The master's link values, in the detail's layout.
  std::vector<uint8_t> image(d.recordSize, 0);
  for (uint32_t i = 0; i < link->linkFieldCount && i < d.linkFieldCount; ++i) {
    const uint32_t mf = link->masterLinkFields[i], df = d.linkFields[i];
    if (mf == 0 || mf > fieldCount || df == 0 || df > d.fieldCount) return DSERR_INVALIDPARAM;
    std::vector<uint8_t> value(FieldBytes(Field(mf)), 0);
    uint8_t blank = 0;
    status = ReadStoredField(masterRecordNo, mf, value.data(), &blank);
    if (!status) {
      status = blank != BLANKSTATE_VALUE ? d.SetBlankState(image.data(), 0, df, blank)
                                         : d.WriteBufferField(image.data(), df, value.data());
    }
    if (status) return status;
  }
  // 6. Each row takes the values in place. One run of rows shares a link
  // id, so an index that keys on a link field is built afresh once rather
  // than told of each row (a replace within a run of equal keys searches
  // the run).
  bool keyed = false;
  for (DSIDX* index = d.firstIndex; index && !keyed; index = index->next) {
    if (index->kind == IDXKIND_CHANGE) continue;
    for (uint32_t k = 0; k < index->KeyCount() && !keyed; ++k)
      for (uint32_t i = 0; i < d.linkFieldCount && !keyed; ++i)
        keyed = static_cast<uint32_t>(index->descriptor.fields[k]) == d.linkFields[i];
  }
  uint32_t written = 0;
  for (uint32_t r : rows) {
    const uint8_t state = d.stateColumn[r - 1];
    if (skipModified && (state & ROWSTATE_MODIFIED)) continue;
    for (uint32_t i = 0; i < d.linkFieldCount && !status; ++i) {
      uint8_t* value = nullptr;
      uint8_t blank = 0;
      status = d.BufferFieldPtr(image.data(), d.linkFields[i], &value, &blank);
      if (!status) status = d.SetStoredValue(r, d.linkFields[i], blank ? nullptr : value, blank);
    }
    if (!status && IsLiveRecordState(state)) {
      d.RunCalcFields(r, nullptr);
      ++written;
    }
    if (status) break;
  }
  d.editCounter += written;
  if (keyed && written) {
    DSStatus rebuilt = d.RebuildIndexes(FALSE);
    if (!status) status = rebuilt;
  }
  return status;
}

DSStatus DSBASE::RemoveDetailUpdatedEntry(uint32_t entryNo, uint32_t n) {
  if (!changeLog) return DS_OK;
  for (uint32_t i = changeLog->Count(); i-- > 0;) {
    const ChangeLogEntry& e = changeLog->EntryAt(i);
    if (e.action != ROWSTATE_DETAILUPDATED || e.original != entryNo) continue;
    if (n-- == 0) return changeLog->RemoveEntryAt(i);
  }
  return DS_OK;
}
