#include "terminal/service/wipe.h"

#include <openssl/crypto.h>

namespace ordovan {

void Wipe(std::string* s) {
  // Growing to the capacity never reallocates, so this covers every byte the string owns.
  s->resize(s->capacity());
  OPENSSL_cleanse(s->data(), s->size());
  s->clear();
}

}  // namespace ordovan
