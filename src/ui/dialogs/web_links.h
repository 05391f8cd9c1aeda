// The web pages the assist menu opens. They are fixed in the program; the addresses lie under
// a reserved domain until the project's own pages exist, so opening one can do no harm.
#pragma once

namespace salvora::ui {

struct WebLinks {
  static constexpr const char* kProductPage = "https://example.org/salvora/";
  static constexpr const char* kGuidePage = "https://example.org/salvora/guide/";
  static constexpr const char* kSupportPage = "https://example.org/salvora/support/";
};

}  // namespace salvora::ui
