// DSEXTRACT: the packet reader, which reads columns, parameters and rows back from a datapacket.
#pragma once
#include "engine/core/interfaces.h"

class DSEXTRACT final : public TDATAPACKET_READ {
 public:
  DSEXTRACT();
  ~DSEXTRACT();
  DSEXTRACT(const DSEXTRACT&) = delete;
  DSEXTRACT& operator=(const DSEXTRACT&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  DSStatus OpenPacket(PacketArray packet) override;
  DSStatus OpenRows(PacketArray packet) override;
  DSStatus ReadColumn(PacketColumnDesc* column) override;
  DSStatus PeekParamSize(uint32_t* length) override;
  DSStatus ReadParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) override;
  DSStatus PeekValueSize(uint32_t* length) override;
  DSStatus ReadRowValue(uint32_t* length, void* value, uint32_t* blankState) override;
  DSStatus GetErrorText(DSStatus status, char* text) override;
  DSStatus GetStreamFormat() override;

 private:
  ULONG refCount_ = 0;
};
