// The two-cell anchors of a drawing text, and malformed drawings answered as errors.

#include <string>

#include <gtest/gtest.h>

#include "knowledge/drawing_anchors.hpp"

namespace unit_knowledge_drawing_anchors {
namespace kn = qv::knowledge;

namespace {

// Writes one corner of an anchor. The values are text rather than numbers so that the tests can
// also put in signs, blanks, letters and numbers too large for 64 bits.
std::string point(const char* tag, const char* col, const char* col_off, const char* row, const char* row_off) {
  return std::string("<xdr:") + tag + "><xdr:col>" + col + "</xdr:col><xdr:colOff>" + col_off +
         "</xdr:colOff><xdr:row>" + row + "</xdr:row><xdr:rowOff>" + row_off + "</xdr:rowOff></xdr:" + tag + ">";
}

}  // namespace

TEST(DrawingAnchors, ReadsTwoCellAnchorsInTextOrder) {
  // The oneCellAnchor comes first and holds a complete "from" of nines, so a reader that looked
  // for points without regard to the enclosing element would pick it up. The other anchors cover
  // an attribute in the opening tag, explicit signs and the largest 64-bit value.
  const std::string drawing = "<xdr:wsDr><xdr:oneCellAnchor>" + point("from", "9", "9", "9", "9") +
                              "</xdr:oneCellAnchor><xdr:twoCellAnchor editAs=\"oneCell\">" +
                              point("from", "3", "0", "12", "95") + point("to", "+5", "-7", "14", "0") +
                              "</xdr:twoCellAnchor><xdr:twoCellAnchor>" + point("from", "1", "2", "3", "4") +
                              point("to", "5", "6", "7", "9223372036854775807") + "</xdr:twoCellAnchor></xdr:wsDr>";
  auto anchors = kn::read_drawing_anchors(drawing);
  ASSERT_TRUE(anchors);
  ASSERT_EQ(anchors->size(), 2u);
  EXPECT_EQ((*anchors)[0].from, (kn::AnchorPoint{3, 0, 12, 95}));
  EXPECT_EQ((*anchors)[0].to, (kn::AnchorPoint{5, -7, 14, 0}));
  EXPECT_EQ((*anchors)[1].to.row_off, INT64_MAX);
  // A drawing without anchors is a success with an empty list, not an error.
  EXPECT_TRUE(kn::read_drawing_anchors("<xdr:wsDr/>")->empty());
  // The tag name must match whole: colOff stands first, so a search by the prefix "col" would
  // return 4 instead of 8.
  EXPECT_EQ(kn::read_xdr_number("<xdr:colOff>4</xdr:colOff><xdr:col>8</xdr:col>", "col"), 8);
  // The magnitude of INT64_MIN is one more than INT64_MAX, so reading the digits as a positive
  // int64 and then negating would overflow.
  EXPECT_EQ(kn::read_xdr_number("<xdr:row>-9223372036854775808</xdr:row>", "row"), INT64_MIN);
}

TEST(DrawingAnchors, AMalformedDrawingIsAnErrorNotACrash) {
  // The rows that use this "to" differ from each other in their "from" part alone.
  const std::string good_to = point("to", "1", "1", "1", "1");
  for (const std::string& bad : {
           "<xdr:twoCellAnchor>" + good_to,                                          // no "from"
           "<xdr:twoCellAnchor>" + point("from", "", "0", "0", "0") + good_to,       // empty value
           "<xdr:twoCellAnchor>" + point("from", "1 ", "0", "0", "0") + good_to,     // white space
           "<xdr:twoCellAnchor>" + point("from", "x", "0", "0", "0") + good_to,      // a letter
           "<xdr:twoCellAnchor>" + point("from", "-", "0", "0", "0") + good_to,      // a lone sign
           "<xdr:twoCellAnchor>" + point("from", "9223372036854775808", "0", "0", "0") + good_to,  // beyond 64 bits
           std::string("<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col></xdr:from><xdr:to><xdr:col>1</xdr:col></xdr:to>"),
       }) {
    auto anchors = kn::read_drawing_anchors(bad);
    // This has to stop the test at once, because error() may be read only when the result holds an
    // error.
    ASSERT_FALSE(anchors) << bad;
    EXPECT_EQ(anchors.error().message(), "dessin malformé");
  }
}

}  // namespace unit_knowledge_drawing_anchors
