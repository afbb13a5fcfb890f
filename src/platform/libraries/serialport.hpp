#pragma once
// libserialport, opened on the first listing of the serial ports (domain/lazy_library.hpp). None when it cannot
// be had (logged): the listing then fails as when the system cannot list the ports.

#include <libserialport.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

struct SerialPortLibrary {
  QV_LAZY_FUNCTION(sp_list_ports);
  QV_LAZY_FUNCTION(sp_free_port_list);
  QV_LAZY_FUNCTION(sp_get_port_name);
  QV_LAZY_FUNCTION(sp_get_port_transport);
  QV_LAZY_FUNCTION(sp_get_port_usb_manufacturer);
  QV_LAZY_FUNCTION(sp_get_port_usb_product);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, sp_list_ports) && QV_LAZY_RESOLVE(library, sp_free_port_list) &&
           QV_LAZY_RESOLVE(library, sp_get_port_name) && QV_LAZY_RESOLVE(library, sp_get_port_transport) &&
           QV_LAZY_RESOLVE(library, sp_get_port_usb_manufacturer) && QV_LAZY_RESOLVE(library, sp_get_port_usb_product);
  }
};
const SerialPortLibrary* serialport_library();

}  // namespace qv::platform
