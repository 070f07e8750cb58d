// Hand-written XML datapackets for the reader's tests, the viewer's and the
// fuzzer's seeds: small documents in the shapes the writer produces and the
// reader also takes (no DATAPACKET, element form, comments, UTF-8).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace packet_test {

inline std::vector<uint8_t> DocumentBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

constexpr char kXmlDeclaration[] = R"(<?xml version="1.0" standalone="yes"?>  )";

// ID (i4), NAME (string of 10), PRICE (r8), DAY (date), OK (boolean), NOTE
// (memo). Row 2 is inserted and lacks NAME and NOTE; row 3's NAME is longer
// than its width and its DAY is empty.
inline std::string FlatDocument() {
  return std::string(kXmlDeclaration) +
         R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="ID" fieldtype="i4"/>)"
         R"(<FIELD attrname="NAME" fieldtype="string" WIDTH="10"/>)"
         R"(<FIELD attrname="PRICE" fieldtype="r8"/>)"
         R"(<FIELD attrname="DAY" fieldtype="date"/>)"
         R"(<FIELD attrname="OK" fieldtype="boolean"/>)"
         R"(<FIELD attrname="NOTE" fieldtype="bin.hex" SUBTYPE="Text"/>)"
         R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)"
         R"(<ROW ID="1" NAME="alpha" PRICE="1.5" DAY="19990101" OK="TRUE" NOTE="memo &amp; one"/>)"
         R"(<ROW RowState="4" ID="2" PRICE="2.5" DAY="1999-01-02" OK="FALSE"/>)"
         R"(<ROW ID="3" NAME="a name far too long" PRICE="3.5" DAY="" OK="T" NOTE="x&#013;&#010;y"/>)"
         R"(</ROWDATA></DATAPACKET>)";
}

// Rows for FlatDocument's columns, alone and inside a whole document.
inline std::string FlatRowsDocument() { return R"(<ROWDATA><ROW ID="4" NAME="four"/><ROW ID="5"/></ROWDATA>)"; }

// ID and N, a nested table of X and Y; after N the column Z, which is
// therefore a child element of the row. Master 1 has two detail rows,
// master 2 an empty nested element (blank) and master 3 none at all.
// MD_FIELDLINKS ties ID to X (65537: field 1 in its low 16 bits).
inline std::string NestedDocument() {
  return std::string(kXmlDeclaration) +
         R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="ID" fieldtype="i4"/>)"
         R"(<FIELD attrname="N" fieldtype="nested"><FIELDS>)"
         R"(<FIELD attrname="X" fieldtype="i4"/><FIELD attrname="Y" fieldtype="string" WIDTH="8"/>)"
         R"(</FIELDS><PARAMS/></FIELD>)"
         R"(<FIELD attrname="Z" fieldtype="i2"/>)"
         R"(</FIELDS><PARAMS MD_SEMANTICS="4"><PARAM Name="MD_FIELDLINKS" Value="2 1 65537" Type="IntArray"/>)"
         R"(</PARAMS></METADATA><ROWDATA>)"
         R"(<ROW ID="1"><N><ROWN X="10" Y="ten"/><ROWN X="11"/></N><Z>5</Z></ROW>)"
         R"(<ROW ID="2"><N></N><Z/></ROW>)"
         R"(<ROW ID="3"><Z>7</Z></ROW>)"
         R"(</ROWDATA></DATAPACKET>)";
}

// Parameters in every form: a FIELD's own attributes and PARAM children, a
// column known by its fieldname, dataset parameters as PARAMS attributes
// (a descending key list as the XML form writes it) and as PARAM children.
inline std::string ParamsDocument() {
  return R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="ID" fieldtype="i4" required="true" readonly="TRUE">)"
         R"(<PARAM Name="ORIGIN" Value="T.ID"/><PARAM Name="COLOR" Value="7" Type="i4" Roundtrip="False"/>)"
         R"(</FIELD>)"
         R"~(<FIELD fieldname="Unit Price (net)" attrname="Unit_Price__net_" fieldtype="fixed" DECIMALS="2" WIDTH="10"/>)~"
         R"(</FIELDS><PARAMS DEFAULT_ORDER="-32767" LCID="1049"><PARAM Name="NOTE" Value="a&amp;b"/></PARAMS>)"
         R"(</METADATA><ROWDATA><ROW ID="5" Unit_Price__net_="12.50"/><ROW ID="6" Unit_Price__net_="-0.5"/>)"
         R"(</ROWDATA></DATAPACKET>)";
}

// A UTF-8 document with a byte order mark: S holds "Пр" (ANSI string), W
// the wide character U+041F as a reference and as the writer's UTF-8 form.
inline std::string Utf8Document(bool byteOrderMark) {
  const std::string start = byteOrderMark ? "\xEF\xBB\xBF<?xml version=\"1.0\"?>"
                                          : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  return start +
         R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="S" fieldtype="string" WIDTH="8"/>)"
         R"(<FIELD attrname="W" fieldtype="string.uni" WIDTH="8"/>)"
         R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)"
         "<ROW S=\"\xD0\x9F\xD1\x80\" W=\"&#1055;\"/>"
         "<ROW W=\"\xD0\xA0\xD1\x9F!\"/>"
         R"(</ROWDATA></DATAPACKET>)";
}

// Every document above.
inline std::vector<std::vector<uint8_t>> XmlDocuments() {
  return {DocumentBytes(FlatDocument()),       DocumentBytes(FlatRowsDocument()),
          DocumentBytes(NestedDocument()),     DocumentBytes(ParamsDocument()),
          DocumentBytes(Utf8Document(true)),   DocumentBytes(Utf8Document(false))};
}

}  // namespace packet_test
