#pragma once
// libserialport, opened on the first listing of the serial ports (domain/lazy_library.hpp). None when it cannot
// be had (logged): the listing then fails as when the system cannot list the ports.

#include <libserialport.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

#define QV_SERIALPORT_FUNCTIONS(X) \
  X(sp_list_ports) X(sp_free_port_list) X(sp_get_port_name) X(sp_get_port_transport) \
  X(sp_get_port_usb_manufacturer) X(sp_get_port_usb_product)
struct SerialPortLibrary { QV_LAZY_TABLE(QV_SERIALPORT_FUNCTIONS) };
const SerialPortLibrary* serialport_library();

}  // namespace qv::platform
