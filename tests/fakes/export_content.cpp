/*
 * Builds in memory a small file of a requested type that carries a given title, and fills it out
 * towards a requested size. export_content picks a branch by MIME type; for package formats a list
 * of entry names and bytes is made, which padded_zip turns into an archive. Text formats are put
 * together inline and lengthened with newlines, while PNG and PDF get their padding from their own
 * generators. No state is kept between calls. The padding is worked out from the size of the
 * unpadded file, so that one is made first.
 */
#include "tests/fakes/export_content.h"

#include <functional>

#include "tests/fakes/export_formats.h"
#include "tests/fakes/tiny_formats.h"

namespace carrowen::fakes {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Held as a plain pointer, so users wrap it in std::string before adding a literal: two C strings
// can't be joined with +. It has to stay at the very start of a part, because XML allows nothing
// ahead of the declaration.
const char* XML = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Escapes in one pass, so the ampersands it writes are not escaped again: R&D, 3 characters, comes
// out as 7. Quotes pass unchanged, which suits text between elements but not attribute values.
std::string xml_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// main_part comes without a leading slash, which is added here because part names in this list are
// absolute; the same string can then go to package_rels. The Override gives the main part its
// specific type, while other .xml entries fall back to the plain XML default.
std::string content_types(const std::string& main_part, const std::string& main_type) {
    return std::string(XML) +
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Override PartName="/)" + main_part + R"(" ContentType=")" + main_type + R"("/></Types>)";
}

// Leads a reader from the package root to the main part, so main_part must equal the name of an
// entry in the same archive.
std::string package_rels(const std::string& main_part) {
    return std::string(XML) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
           main_part + R"("/></Relationships>)";
}

Entries docx(const std::string& title) {
    return {{"[Content_Types].xml",
             content_types("word/document.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")},
            {"_rels/.rels", package_rels("word/document.xml")},
            {"word/document.xml",
             std::string(XML) +
                 R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)" +
                 xml_text(title) + "</w:t></w:r></w:p></w:body></w:document>"}};
}

// Two links must agree: r:id in the workbook names rId1 in workbook.xml.rels, and the target there
// is relative to xl/, giving xl/worksheets/sheet1.xml. The inlineStr cell holds the title itself,
// so no shared string table is needed.
Entries xlsx(const std::string& title) {
    return {{"[Content_Types].xml",
             content_types("xl/workbook.xml",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")},
            {"_rels/.rels", package_rels("xl/workbook.xml")},
            {"xl/workbook.xml",
             std::string(XML) +
                 R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels",
             std::string(XML) +
                 R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
            {"xl/worksheets/sheet1.xml",
             std::string(XML) +
                 R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" +
                 xml_text(title) + "</t></is></c></row></sheetData></worksheet>"}};
}

// The presentation lists no slides, so the title goes into an entry of its own, as plain text and
// therefore without xml_text.
Entries pptx(const std::string& title) {
    return {{"[Content_Types].xml",
             content_types("ppt/presentation.xml",
                           "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")},
            {"_rels/.rels", package_rels("ppt/presentation.xml")},
            {"ppt/presentation.xml",
             std::string(XML) +
                 R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)"},
            {"docProps/title.txt", title}};
}

// The mimetype entry stays first because OpenDocument expects it at the start of the archive. The
// manifest repeats mime, and the two must match.
Entries open_document(const std::string& mime, const std::string& title) {
    return {{"mimetype", mime},
            {"META-INF/manifest.xml",
             std::string(XML) +
                 R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type=")" +
                 mime + R"("/></manifest:manifest>)"},
            {"content.xml",
             std::string(XML) +
                 R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><text:p>)" +
                 xml_text(title) + "</text:p></office:body></office:document-content>"}};
}

std::string padded_zip(Entries entries, std::uint64_t at_least) {
    std::string zip = zip_archive(entries);
    const std::string name = "padding.bin";
    // A ZIP local header takes 30 bytes and a central directory header 46, and each repeats the
    // name: 30 + 46 + 2 * 11 = 98. An archive of 1000 bytes that should reach 5000 gets 3902
    // spaces. The sum relies on the entry being stored uncompressed.
    const std::uint64_t overhead = 30 + 46 + 2 * name.size();
    // A gap of 98 bytes or less adds no entry. The comparison also keeps the unsigned subtraction
    // below from wrapping.
    if (at_least > zip.size() + overhead) {
        entries.emplace_back(name, std::string(static_cast<std::size_t>(at_least - zip.size() - overhead), ' '));
        zip = zip_archive(entries);
    }
    return zip;
}

std::string padded_text(std::string text, std::uint64_t at_least) {
    if (at_least > text.size()) text.append(static_cast<std::size_t>(at_least - text.size()), '\n');
    return text;
}

// Padding to ask of a generator whose padding costs `overhead` bytes itself: 5000 wanted, 1200
// natural and 12 overhead give 3788. Comparing before subtracting yields 0 instead of a wrapped
// value.
std::size_t beyond(std::uint64_t at_least, std::size_t natural, std::size_t overhead) {
    return at_least > natural + overhead ? static_cast<std::size_t>(at_least - natural - overhead) : 0;
}

}  // namespace

std::string export_content(const std::string& target_mime, const std::string& title, std::uint64_t at_least) {
    // Between 0 and 6 and equal for equal titles within a run; the PNG branch alone uses it.
    const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(title) % 7);
    if (target_mime == DOCX_MIME) return padded_zip(docx(title), at_least);
    if (target_mime == XLSX_MIME) return padded_zip(xlsx(title), at_least);
    if (target_mime == PPTX_MIME) return padded_zip(pptx(title), at_least);
    if (target_mime.rfind("application/vnd.oasis.opendocument.", 0) == 0) {
        return padded_zip(open_document(target_mime, title), at_least);
    }
    if (target_mime == "application/zip") return padded_zip({{"index.html", "<h1>" + xml_text(title) + "</h1>"}}, at_least);
    if (target_mime == "application/epub+zip") {
        return padded_zip({{"mimetype", "application/epub+zip"}, {"content.xhtml", "<p>" + xml_text(title) + "</p>"}},
                          at_least);
    }
    if (target_mime == PNG_MIME) {
        // This image is made just for its size, so both calls need the same dimensions and seed.
        // The 12 bytes are the length, type and CRC fields around a PNG chunk's data.
        const std::size_t natural = png_image(160, 120, seed).size();
        return png_image(160, 120, seed, beyond(at_least, natural, 12));
    }
    if (target_mime == PDF_MIME) {
        // The padding moves the xref, whose offset text may grow a digit or two: converge.
        std::size_t padding = beyond(at_least, pdf_document(title).size(), 2);
        std::string pdf = pdf_document(title, padding);
        // Padding can only shrink here, by the overshoot: 2003 bytes against a target of 2000
        // takes 3 away. std::min stops it at zero.
        for (int round = 0; round < 3 && padding > 0 && pdf.size() > at_least; ++round) {
            padding -= std::min(padding, static_cast<std::size_t>(pdf.size() - at_least));
            pdf = pdf_document(title, padding);
        }
        return pdf;
    }
    // The length 22 must be given because the bytes contain zeros; without it the string would end
    // after four bytes. Padding lands behind the end-of-image marker FF D9.
    if (target_mime == "image/jpeg") {
        // JFIF markers around no image data: the right type, not a picture.
        return padded_text(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22),
                           at_least);
    }
    if (target_mime == "image/svg+xml") {
        return padded_text(R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120"><text x="8" y="60">)" +
                               xml_text(title) + "</text></svg>\n",
                           at_least);
    }
    if (target_mime == "text/html") return padded_text("<html><body><h1>" + xml_text(title) + "</h1></body></html>\n", at_least);
    if (target_mime == "text/csv") return padded_text("\"" + title + "\",1,2\n", at_least);
    if (target_mime == "text/tab-separated-values") return padded_text(title + "\t1\t2\n", at_least);
    if (target_mime == "application/rtf") return padded_text("{\\rtf1\\ansi " + title + "}\n", at_least);
    if (target_mime == "application/vnd.google-apps.script+json") {
        return padded_text(R"({"files":[{"name":"Code","type":"server_js","source":"function main() {}"}]})", at_least);
    }
    // Also reached by a type that no branch above matches, so an unknown type yields text and not
    // an error.
    return padded_text(title + "\n", at_least);  // text/plain, text/markdown
}

}  // namespace carrowen::fakes
