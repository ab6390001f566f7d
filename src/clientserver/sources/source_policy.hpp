// The seam that approves a source URL for a user.
#pragma once

#include <boost/url/url_view.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/user.hpp"

namespace clientserver {

class sourceURLPolicy {
 public:
  virtual ~sourceURLPolicy() = default;
  virtual base::Status Validate(const base::Context& ctx, const clientIdentity& identity,
                                const boost::urls::url_view* url) const = 0;
};

// The only policy: HTTP and HTTPS URLs with a host ("source URL must use HTTP or HTTPS").
class allowSourceURLPolicy : public sourceURLPolicy {
 public:
  base::Status Validate(const base::Context& ctx, const clientIdentity& identity,
                        const boost::urls::url_view* url) const override;
};

}  // namespace clientserver
