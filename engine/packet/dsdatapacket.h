// DSDATAPACKET: the packet writer, which builds a datapacket from columns, parameters and rows.
#pragma once
#include "engine/core/interfaces.h"

class DSDATAPACKET final : public TDATAPACKET_WRITE {
 public:
  DSDATAPACKET();
  ~DSDATAPACKET();
  DSDATAPACKET(const DSDATAPACKET&) = delete;
  DSDATAPACKET& operator=(const DSDATAPACKET&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  DSStatus BeginPacket(uint32_t version, uint32_t columnCount) override;
  DSStatus BeginRowsPacket(uint32_t version, uint32_t columnCount, const PacketColumnDesc* columns) override;
  DSStatus WriteParam(BOOL datasetLevel, const char* name, uint32_t typeWord, uint32_t length, const void* value) override;
  DSStatus FinishPacket(PacketArray* packet) override;
  DSStatus GetWrittenSize(uint32_t* length) override;
  DSStatus WriteRowValue(uint32_t blankState, uint32_t length, const void* value) override;
  DSStatus WriteColumn(const PacketColumnDesc* column) override;
  DSStatus RestartRows() override;
  DSStatus CountColumns(uint32_t* count) override;
  DSStatus CopyColumns(PacketColumnDesc* columns) override;
  DSStatus GetErrorText(DSStatus status, char* text) override;
  DSStatus CompleteNestedRows() override;
  DSStatus SetStreamFormat(uint32_t mode) override;
  DSStatus GetStreamFormat() override;

 private:
  ULONG refCount_ = 0;
};
