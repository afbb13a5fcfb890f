#pragma once
// Handlers declared by their bodies' own signatures. A feature lists its commands as
//
//   router::sync_command<&save_project, "input">("save_project"),
//   router::async_command<&list_projects>("list_projects"),
//
// The body's parameters are read in their order: `AppState&` is the registered state ("state"), `App&` the
// application handle ("app"), and every other parameter takes the next key: text (std::string,
// std::string_view, std::filesystem::path), std::int64_t, std::uint32_t, double, bool, their std::optional forms,
// a record (or list, or optional record) of the record reader, or Value / OptValue for a value its owner reads
// later.
// `Handle` gives the application handle to a body whose parameter list does not name it.
// The same signature gives the row's parameter list ("state,projectId:s,id:s?"), which the router
// keeps for the command, so the list and the reading cannot drift. The body returns Result<T> or Status;
// `reply` writes it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "router/bytes.hpp"
#include "router/router.hpp"

namespace qv::router {

// A parameter's key, given as a template argument: `sync_command<&f, "projectId">`.
template <std::size_t N>
struct Key {
  char text[N]{};
  consteval Key(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The application handle for a body whose parameter list does not name it (it reads peer settings, say).
struct Handle {
  App* app = nullptr;
};

// A value read later by its owner: the key must be present (null counts as present).
struct Value {
  const nlohmann::json* json = nullptr;
};
// The same, optional: absent or null give a null pointer.
struct OptValue {
  const nlohmann::json* json = nullptr;
};

namespace bind_detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class P>
inline constexpr bool kState = std::is_same_v<Bare<P>, AppState>;
template <class P>
inline constexpr bool kApp = std::is_same_v<Bare<P>, App>;
template <class P>
inline constexpr bool kHandle = std::is_same_v<Bare<P>, Handle>;
template <class P>
inline constexpr bool kKeyed = !kState<P> && !kApp<P> && !kHandle<P>;

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using type = T;
};

// What a keyed parameter is read into.
template <class T>
struct StoredAs {
  using type = T;
};
template <>
struct StoredAs<std::string_view> {
  using type = std::string;
};
template <>
struct StoredAs<std::filesystem::path> {
  using type = std::string;
};
template <>
struct StoredAs<std::optional<std::string_view>> {
  using type = std::optional<std::string>;
};
template <class P>
using Stored = typename StoredAs<Bare<P>>::type;

template <class T>
constexpr char kind_letter() {
  if constexpr (std::is_same_v<T, std::string>) return 's';
  else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint32_t> ||
                     std::is_same_v<T, std::uint64_t>)
    return 'i';
  else if constexpr (std::is_same_v<T, double>) return 'f';
  else if constexpr (std::is_same_v<T, bool>) return 'b';
  else return 'v';
}

template <class T>
std::string describe(std::string_view key) {
  std::string out(key);
  out += ':';
  if constexpr (std::is_same_v<T, OptValue>) {
    out += "v?";
  } else if constexpr (std::is_same_v<T, Value>) {
    out += 'v';
  } else if constexpr (Optional<T>::value) {
    out += kind_letter<typename Optional<T>::type>();
    out += '?';
  } else {
    out += kind_letter<T>();
  }
  return out;
}

template <class T>
std::expected<T, std::string> read(const Call& c, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) return c.text(key);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return c.opt_text(key);
  else if constexpr (std::is_same_v<T, std::int64_t>) return c.integer(key);
  else if constexpr (std::is_same_v<T, std::uint32_t>) {
    auto v = c.integer(key);
    if (!v) return std::unexpected(std::move(v).error());
    if (*v < 0 || *v > 0xFFFFFFFFll) {
      return std::unexpected(
          c.argument_error(key, "invalid value: integer `" + std::to_string(*v) + "`, expected u32"));
    }
    return static_cast<std::uint32_t>(*v);
  }
  else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // Integers beyond the signed range are not taken: the counters read this way stay far below it.
    auto v = c.integer(key);
    if (!v) return std::unexpected(std::move(v).error());
    if (*v < 0) {
      return std::unexpected(
          c.argument_error(key, "invalid value: integer `" + std::to_string(*v) + "`, expected u64"));
    }
    return static_cast<std::uint64_t>(*v);
  }
  else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return c.opt_integer(key);
  else if constexpr (std::is_same_v<T, double>) return c.number(key);
  else if constexpr (std::is_same_v<T, std::optional<double>>) return c.opt_number(key);
  else if constexpr (std::is_same_v<T, bool>) return c.boolean(key);
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return c.opt_boolean(key);
  else if constexpr (std::is_same_v<T, Value>) {
    auto v = c.value(key);
    if (!v) return std::unexpected(std::move(v).error());
    return Value{*v};
  } else if constexpr (std::is_same_v<T, OptValue>) {
    auto v = c.opt_value(key);
    if (!v) return std::unexpected(std::move(v).error());
    return OptValue{*v};
  } else if constexpr (ByteArgument<T>::value) {
    auto v = c.value(key);
    if (!v) return std::unexpected(std::move(v).error());
    auto r = ByteArgument<T>::read(**v);
    if (!r) return std::unexpected(c.argument_error(key, r.error()));
    return std::move(*r);
  } else if constexpr (Optional<T>::value) {
    return c.template opt_record<typename Optional<T>::type>(key);
  } else {
    return c.template record<T>(key);
  }
}

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Reply = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t kCount = sizeof...(P);
  static constexpr std::size_t kKeyed = (std::size_t{0} + ... + (kKeyed<P> ? 1 : 0));
};

// The key index of parameter I: how many keyed parameters come before it.
template <class Params, std::size_t I>
constexpr std::size_t key_index() {
  return []<std::size_t... J>(std::index_sequence<J...>) {
    return (std::size_t{0} + ... + (kKeyed<std::tuple_element_t<J, Params>> ? 1 : 0));
  }(std::make_index_sequence<I>{});
}

// What one parameter holds between its reading and the call.
template <class P>
using Held = std::conditional_t<kState<P>, AppState*,
                                std::conditional_t<kApp<P>, App*,
                                                   std::conditional_t<kHandle<P>, Handle, std::optional<Stored<P>>>>>;

template <class P, class H>
decltype(auto) pass(H& held) {
  if constexpr (kState<P> || kApp<P>) return static_cast<P>(*held);
  else if constexpr (kHandle<P>) return held;
  else if constexpr (std::is_same_v<Bare<P>, std::filesystem::path>) return std::filesystem::path(std::move(*held));
  else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
    return static_cast<P>(*held);
  else return std::move(*held);
}

template <auto F, Key... Keys>
struct Binder {
  using Sig = Signature<decltype(F)>;
  using Params = typename Sig::Params;
  static_assert(Sig::kKeyed == sizeof...(Keys), "one key for each parameter that is read from the arguments");

  static constexpr std::array<std::string_view, sizeof...(Keys)> kKeys{Keys.view()...};
  // Whether a parameter takes bytes: the router then leaves the request's byte arrays as bytes.
  static constexpr bool kReadsBytes = []<std::size_t... I>(std::index_sequence<I...>) {
    return (false || ... || (kKeyed<std::tuple_element_t<I, Params>> &&
                             ByteArgument<Stored<std::tuple_element_t<I, Params>>>::value));
  }(std::make_index_sequence<Sig::kCount>{});

  template <std::size_t I, class Holders>
  static bool read_one(Call& call, Holders& held, std::string& error) {
    using P = std::tuple_element_t<I, Params>;
    if constexpr (kState<P>) {
      auto s = call.state();
      if (!s) {
        error = std::move(s).error();
        return false;
      }
      std::get<I>(held) = *s;
    } else if constexpr (kApp<P>) {
      std::get<I>(held) = &call.app();
    } else if constexpr (kHandle<P>) {
      std::get<I>(held) = Handle{&call.app()};
    } else {
      auto v = read<Stored<P>>(call, kKeys[key_index<Params, I>()]);
      if (!v) {
        error = std::move(v).error();
        return false;
      }
      std::get<I>(held).emplace(std::move(*v));
    }
    return true;
  }

  static Outcome invoke(Call& call) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> Outcome {
      std::tuple<Held<std::tuple_element_t<I, Params>>...> held{};
      std::string error;
      if (!(read_one<I>(call, held, error) && ...)) return std::unexpected(Failure{std::move(error)});
      using R = typename Sig::Reply;
      if constexpr (std::is_same_v<R, Outcome>) {
        return F(pass<std::tuple_element_t<I, Params>>(std::get<I>(held))...);
      } else {
        return reply(F(pass<std::tuple_element_t<I, Params>>(std::get<I>(held))...));
      }
    }(std::make_index_sequence<Sig::kCount>{});
  }

  static std::string params() {
    std::string out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      [[maybe_unused]] auto add = [&]<std::size_t J>() {
        using P = std::tuple_element_t<J, Params>;
        if constexpr (kHandle<P>) return;
        if (!out.empty()) out += ',';
        if constexpr (kState<P>) out += "state";
        else if constexpr (kApp<P>) out += "app";
        else out += describe<Stored<P>>(kKeys[key_index<Params, J>()]);
      };
      (add.template operator()<I>(), ...);
    }(std::make_index_sequence<Sig::kCount>{});
    return out;
  }
};

}  // namespace bind_detail

// A command run on the calling thread.
template <auto F, Key... Keys>
constexpr HandlerRow sync_command(std::string_view name) {
  using B = bind_detail::Binder<F, Keys...>;
  return {name, false, &B::invoke, &B::params, B::kReadsBytes};
}

// A command run on the asynchronous pool.
template <auto F, Key... Keys>
constexpr HandlerRow async_command(std::string_view name) {
  using B = bind_detail::Binder<F, Keys...>;
  return {name, true, &B::invoke, &B::params, B::kReadsBytes};
}

}  // namespace qv::router
