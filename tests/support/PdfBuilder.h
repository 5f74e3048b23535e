#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vellora::test {

// Writes small PDF files by hand, object by object, so a test states exactly the
// structure it needs (outline cycles, name trees, odd annotations) in PDF syntax.
// Objects are numbered from 1 in the order added; reserve() hands out a number whose
// body is set later, for objects that refer to each other.
class PdfBuilder {
  public:
    int add(std::string body) {
        bodies_.push_back(std::move(body));
        return static_cast<int>(bodies_.size());
    }
    int reserve() { return add(""); }
    void set(int number, std::string body) { bodies_.at(number - 1) = std::move(body); }

    // A content stream object.
    int addStream(const std::string& content) {
        return add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                   "\nendstream");
    }

    static std::string ref(int number) { return std::to_string(number) + " 0 R"; }

    // The file, with a correct cross-reference table; extraTrailer goes into the trailer
    // dictionary.
    std::string build(int root, const std::string& extraTrailer = "") const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
        for (const auto offset : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + ref(root) +
               " " + extraTrailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

    void write(const std::filesystem::path& path, int root) const {
        std::ofstream(path, std::ios::binary) << build(root);
    }

  private:
    std::vector<std::string> bodies_;
};

// A document of pages, each a media box with optional extra page entries (rotation,
// crop box, annotations) and a content stream filling it with one colour.
struct SimplePage {
    SimplePage(std::string mediaBoxA = "[0 0 612 792]", std::string extraA = "",
               std::string fillA = "1 1 1", std::string contentA = "")
        : mediaBox(std::move(mediaBoxA)),
          extra(std::move(extraA)),
          fill(std::move(fillA)),
          content(std::move(contentA)) {}
    std::string mediaBox;
    std::string extra;    // more page entries, e.g. "/Rotate 90"
    std::string fill;     // rgb of the page's content
    std::string content;  // more content drawn over the fill
};

// Pages in a builder; the catalog comes last, with the caller's entries
// (e.g. "/Outlines 9 0 R").
struct SimpleDocument {
    PdfBuilder builder;
    std::vector<SimplePage> pages;
    int pagesObject = 0;
    std::vector<int> contents;
    std::vector<int> pageObjects;

    explicit SimpleDocument(std::vector<SimplePage> pagesA) : pages(std::move(pagesA)) {
        pagesObject = builder.reserve();
        std::string kids;
        for (const auto& page : pages) {
            contents.push_back(builder.addStream(page.fill + " rg -10000 -10000 20000 20000 re f " +
                                                 page.content));
            pageObjects.push_back(builder.reserve());
            kids += PdfBuilder::ref(pageObjects.back()) + " ";
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            writePage(i);
        }
        builder.set(pagesObject, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                     std::to_string(pages.size()) + " >>");
    }

    // Plain white letter-size pages.
    explicit SimpleDocument(int pageCount)
        : SimpleDocument(std::vector<SimplePage>(static_cast<std::size_t>(pageCount))) {}

    // More entries for page n, once the objects they name exist.
    void addPageEntries(int n, const std::string& entries) {
        pages.at(static_cast<std::size_t>(n - 1)).extra += " " + entries;
        writePage(static_cast<std::size_t>(n - 1));
    }

    // The page object's number of 1-based page n.
    int page(int n) const { return pageObjects.at(static_cast<std::size_t>(n - 1)); }

    std::string build(const std::string& catalogEntries = "") {
        const int catalog = builder.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pagesObject) +
                                        " " + catalogEntries + " >>");
        return builder.build(catalog);
    }

    std::filesystem::path write(const std::filesystem::path& path,
                                const std::string& catalogEntries = "") {
        std::ofstream(path, std::ios::binary) << build(catalogEntries);
        return path;
    }

  private:
    void writePage(std::size_t i) {
        builder.set(pageObjects[i], "<< /Type /Page /Parent " + PdfBuilder::ref(pagesObject) +
                                        " /MediaBox " + pages[i].mediaBox + " /Contents " +
                                        PdfBuilder::ref(contents[i]) + " " + pages[i].extra +
                                        " >>");
    }
};

}  // namespace vellora::test
