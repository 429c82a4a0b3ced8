// PDF documents made by the tests with cairo, and damaged or encrypted
// copies of them. Every page is kPageWidth x kPageHeight points and shows
// "Page N" at the top; every page is a named destination "pN".
//
// With links (on page 1 only), at these rectangles (points, top-left origin):
//   kHttpsLink  uri "https://example.com/a"
//   kWwwLink    uri "www.example.org/b"
//   kScriptLink uri "javascript:alert(1)"
//   kFileLink   uri "file:///etc/passwd"
//   kNamedLink  the destination "p3" (page 3; needs three pages)
//   kHttpLink   uri "http://example.com/plain"
// With an outline (three pages or more):
//   "Chapter 1" -> page 1
//     "Section 1.1" -> page 2
//       "Detail 1.1.1" -> page 3
//   "Web site" -> uri https://example.com/ (no page)
//   "Chapter 2" -> the last page
#pragma once

#include "platform/uikit/Geometry.h"

#include <string>

namespace testsupport::pdf {

inline constexpr double kPageWidth = 300;
inline constexpr double kPageHeight = 400;
inline const CGRect kHttpsLink = CGRectMake(20, 60, 100, 30);
inline const CGRect kWwwLink = CGRectMake(20, 100, 100, 30);
inline const CGRect kScriptLink = CGRectMake(20, 140, 100, 30);
inline const CGRect kFileLink = CGRectMake(20, 180, 100, 30);
inline const CGRect kNamedLink = CGRectMake(20, 220, 100, 30);
inline const CGRect kHttpLink = CGRectMake(160, 60, 100, 30);

struct Options {
    int pages = 3;
    bool outline = true;
    bool links = true;
};

// Writes the document; fails the running test when cairo cannot.
std::string makePdf(const std::string &path, const Options &options = {});
// A one-page document written by hand (cairo cannot write these actions)
// whose links are a launch action (kLaunchLink), a link into another file
// (kRemoteLink) and a JavaScript action (kScriptAction), and one https link
// (kHttpsLink) as a control.
std::string makeActionsPdf(const std::string &path);
inline const CGRect kLaunchLink = CGRectMake(20, 260, 100, 30);
inline const CGRect kRemoteLink = CGRectMake(20, 300, 100, 30);
inline const CGRect kScriptAction = CGRectMake(160, 260, 100, 30);
// A one-page document whose whole page is one picture, as a scanner writes
// it: the JPEG's bytes, shown as an RGB image of width x height pixels.
std::string makePicturePdf(const std::string &path, const std::string &jpeg, int width, int height);

// `qpdf --encrypt USER owner 256 -- SRC DST` (USER may be empty).
std::string encryptedCopy(const std::string &src, const std::string &dst, const std::string &userPassword);
// The first half of the file.
std::string truncatedCopy(const std::string &src, const std::string &dst);
// A copy whose n-th page object (in file order) is overwritten with junk, so
// that the document still opens and one page does not load.
std::string scrambledCopy(const std::string &src, const std::string &dst, int nth);
// The first page of the file that poppler cannot load; 0 when every page
// loads or the file does not open.
int firstBrokenPage(const std::string &path);

} // namespace testsupport::pdf
