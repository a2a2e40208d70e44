#ifndef LUM_LUMPROPERTIES_H
#define LUM_LUMPROPERTIES_H

#include "lum/export.h"

// The installation's runtime properties file ("<home>/lib/lum.properties"), read once.
class LUM_API LumProperties {
 public:
  enum { kMaxEntries = 256 };

  // The singleton, or null when the file cannot be opened (tried again next call).
  static LumProperties* getInstance();
  // Only when no thread still uses a value it returned.
  static void unload();

  // The value of the first entry whose key equals key, else defaultValue.
  const char* getProperty(const char* key, const char* defaultValue) const;

  int size() const { return count; }

  virtual ~LumProperties();

 private:
  struct Entry {
    char* key;
    char* value;
  };

  LumProperties();
  // No copying: the copy would free the same strings again.
  LumProperties(const LumProperties&);
  LumProperties& operator=(const LumProperties&);

  int count;       // entries read, or -1 when the file cannot be opened
  Entry* entries;  // kMaxEntries pairs; owns every string

  static LumProperties* INSTANCE;
};

#endif
