/*
 * Turns the two XML parsers' error reports into an XmlFault, and each fault into the words the
 * screens show. expatFault sorts expat's error codes; xmlReaderFault sorts a QXmlStreamReader's
 * error kind, and also its message, since encoding faults share one kind with other faults.
 * xmlFaultText then words the fault.
 */
#include "platform/xml_error_text.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <expat.h>

QString xmlFaultText(XmlFault fault)
{
    switch (fault) {
    case XmlFault::cutShort:
        return QStringLiteral("檔案不完整");
    case XmlFault::noContent:
        return QStringLiteral("沒有內容");
    case XmlFault::encoding:
        return QStringLiteral("編碼錯誤");
    case XmlFault::outOfMemory:
        return QStringLiteral("記憶體不足");
    case XmlFault::malformed:
        // Falls out of the switch to the return below, which also answers any value the cases do
        // not name.
        break;
    }
    return QStringLiteral("格式錯誤");
}

XmlFault expatFault(int code, bool insideElement)
{
    switch (code) {
    case XML_ERROR_NO_MEMORY:
        return XmlFault::outOfMemory;
    case XML_ERROR_NO_ELEMENTS:
        return insideElement ? XmlFault::cutShort : XmlFault::noContent;
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return XmlFault::cutShort;
    case XML_ERROR_UNKNOWN_ENCODING:
    case XML_ERROR_INCORRECT_ENCODING:
        return XmlFault::encoding;
    default:
        return XmlFault::malformed;
    }
}

XmlFault xmlReaderFault(const QXmlStreamReader& reader)
{
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return XmlFault::cutShort;
    if (reader.error() != QXmlStreamReader::NotWellFormedError)
        return XmlFault::malformed;
    // The reader tells encoding faults only by their text, which Qt's translation may have changed: compared
    // with the same text put through the translation.
    const QString said = reader.errorString();
    if (said == QCoreApplication::translate("QXmlStream", "Encountered incorrectly encoded content."))
        return XmlFault::encoding;
    // The translated template is split at its %1 placeholder. A message that starts with the part
    // before it and ends with the part after it names an unsupported encoding, whatever encoding
    // name stands between. A translation without exactly one %1 gives no two-part split and is
    // read as malformed.
    const QStringList unsupported =
        QCoreApplication::translate("QXmlStream", "Encoding %1 is unsupported").split(QStringLiteral("%1"));
    if (unsupported.size() == 2 && said.startsWith(unsupported[0]) && said.endsWith(unsupported[1]))
        return XmlFault::encoding;
    return XmlFault::malformed;
}
