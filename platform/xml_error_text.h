#pragma once

// The XML parsers' faults in the screens' words. The workbooks' parser (expat) and the invoice template's
// (QXmlStreamReader) say what went wrong in English; the readers show these texts in its place, each composed as
// before ("<part> 格式錯誤: 檔案不完整", "第 41 行: 檔案不完整"). Any thread.

#include <QString>

class QXmlStreamReader;

enum class XmlFault {
    malformed,   // not well formed, or anything the other kinds do not name
    cutShort,    // the document ends inside an element or a token
    noContent,   // no element at all
    encoding,    // an encoding the parser does not know, or bytes that are not in the declared one
    outOfMemory, // the parser's memory ran out
};

QString xmlFaultText(XmlFault fault);

// The fault of an expat error code (an XML_Error). insideElement: whether an element was open when the parse
// ended, since expat says "no element found" both for an empty document and for one cut short inside an element.
XmlFault expatFault(int code, bool insideElement);

// The fault of a reader whose hasError() is true.
XmlFault xmlReaderFault(const QXmlStreamReader& reader);
