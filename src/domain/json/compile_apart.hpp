#pragma once
// The definitions behind QV_JSON_COMPILED_APART (see codec.hpp): included by the one unit that compiles
// a type's codec, with QV_JSON_COMPILE_APART(T) for each such type, never by a header.

#include <nlohmann/json.hpp>

#include "domain/json/codec.hpp"
#include "domain/json/text_source.hpp"
#include "domain/json/value_source.hpp"

namespace qv::json {

template <class T>
template <class S>
bool ApartCodec<T>::read(S& s, T& v) {
  if constexpr (RecordType<T>) return RecordCodec<T>::read(s, v);
  else return TaggedCodec<T>::read(s, v);
}

template <class T>
void ApartCodec<T>::write(Out& o, const T& v) {
  if constexpr (RecordType<T>) RecordCodec<T>::write(o, v);
  else TaggedCodec<T>::write(o, v);
}

template <class T>
nlohmann::json ApartCodec<T>::to_value(const T& v) {
  if constexpr (RecordType<T>) return RecordCodec<T>::to_value(v);
  else return TaggedCodec<T>::to_value(v);
}

}  // namespace qv::json

#define QV_JSON_COMPILE_APART(T) QV_JSON_APART_INSTANCES(template, T)
