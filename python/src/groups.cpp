// The group enumeration classes (one per family) and list_modules(), the
// bus as plain data.
#include "binding.h"

#include <pybind11/stl.h>

#include <kavex/group_api.h>
#include <kavex/module_list.h>

namespace kavex_py {

namespace {

// A group object: enumerates once when built; serialised like the API objects.
template <class G>
struct Group_Object {
    // Held by run for the whole of each call, so two Python threads never use the same group at
    // once.
    std::mutex mutex;
    // Empty until the constructor binding fills it. run dereferences it without a check, which
    // holds because Python gets the object only after that.
    std::unique_ptr<G> group;
    // f runs without the GIL, so it must not touch Python objects; it returns plain C++ values
    // that the caller converts afterwards.
    template <class F>
    auto run(F f) {
        // The GIL is given up before the mutex is taken, and on the way out the mutex is freed
        // before the GIL is taken back. In the other order, one thread could wait for the mutex
        // with the GIL while its holder waits for the GIL.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex);
        return f(*group);
    }
};

template <class G>
void bind_group(py::module_& m, const char* name, const char* family) {
    using O = Group_Object<G>;
    // pybind11 copies the docstring, so a local string is enough. The id is written in decimal:
    // 0x100 reads as 256.
    const std::string doc = std::string("The ") + family +
                            " modules on the bus (product id " + std::to_string(G::PRODUCT_ID) +
                            "), listed once when the object is built. Iterating gives their serial numbers.";
    py::class_<O>(m, name, doc.c_str())
        .def(py::init([] {
                 // The holder is made first and the GIL released after it, so that other Python
                 // threads run during the enumeration. If that throws, the GIL is back before the
                 // holder is freed. The mutex is not needed yet, as no other thread knows the
                 // object.
                 auto o = std::make_unique<O>();
                 py::gil_scoped_release nogil;
                 o->group = std::make_unique<G>();
                 return o;
             }),
             "Enumerates the modules with the family's product id.")
        .def_property_readonly(
            "number", [](O& o) { return o.run([](G& g) { return g.get_number(); }); }, "How many were found.")
        .def(
            "get_sn",
            [](O& o, Arg<uint16_t> value) {
                // Converted outside run, because reading a Python value needs the GIL.
                const auto i = from_python<uint16_t>(value.value, "get_sn: i");
                return o.run([i](G& g) { return g.get_sn(i); });
            },
            py::arg("i"),
            "The serial number of module i (0 beyond the list or once disposed).")
        .def("Dispose", [](O& o) { o.run([](G& g) { g.Dispose(); }); }, "Empties the list; a second call does nothing.")
        .def("__len__", [](O& o) { return o.run([](G& g) { return g.get_number(); }); })
        .def("__iter__",
             [](O& o) {
                 py::list sns;
                 // All numbers are copied under one lock, so a Dispose from another thread comes
                 // before or after the copy, not in its middle.
                 const auto all = o.run([](G& g) {
                     std::vector<uint16_t> v;
                     for (uint16_t i = 0; i < g.get_number(); ++i) v.push_back(g.get_sn(i));
                     return v;
                 });
                 // The list is filled once run has taken the GIL back. The iterator belongs to
                 // this list, so a loop already started goes on after Dispose.
                 for (uint16_t sn : all) sns.append(sn);
                 return py::iter(sns);
             })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](O& o, py::args) {
            // Leaving the with block empties the group for good; a new object is needed to list
            // again. Returning false lets an exception from the block go on.
            o.run([](G& g) { g.Dispose(); });
            return false;
        });
}

}  // namespace

void bind_groups(py::module_& m) {
    bind_group<DOZ::AWG::AWG_Group_API>(m, "AWG_Group_API", "AWG");
    bind_group<DOZ::DSM::DSM_Group_API>(m, "DSM_Group_API", "DSM");
    // Both namespaces call their class DSM_Group_API, so the Python name carries the 2 that tells
    // them apart.
    bind_group<DOZ::DSM2::DSM_Group_API>(m, "DSM2_Group_API", "DSM2");
    bind_group<DOZ::SYN::SYN_Group_API>(m, "SYN_Group_API", "SYN");
    bind_group<DOZ::WM::WM_Group_API>(m, "WM_Group_API", "WM");

    using E = DOZ::Module_Entry;
    // No constructor is bound and the fields are read-only, so scripts get entries only from
    // list_modules().
    py::class_<E>(m, "Module_Entry", "One module on the bus, as list_modules() gives it.")
        .def_readonly("product_id", &E::product_id, "0x100 AWG, 0x101 DSM, DSM2 and SYN, 2 WM.")
        .def_readonly("sn", &E::sn, "The serial number.")
        .def_property_readonly("name", [](const E& e) { return text(e.name); }, "The identity record's name.")
        .def_property_readonly("alias", [](const E& e) { return text(e.alias); }, "The identity record's alias.")
        .def_readonly("cat", &E::cat, "The device category.")
        .def_readonly("subcat", &E::subcat, "The device subcategory.")
        .def_readonly("aux", &E::aux, "The aux code.")
        .def_property_readonly("family", [](const E& e) { return text(e.family); },
                               "'AWG', 'DSM', 'DSM2', 'SYN', 'WM', or '' when the category names none.")
        .def_property_readonly("families", [](const E& e) { return text(e.families); },
                               "The families the product id stands for.")
        .def_property_readonly("firmware", [](const E& e) { return text(e.firmware); },
                               "The firmware the module runs ('' when it could not be asked).")
        .def_property_readonly("firmware_version", [](const E& e) { return text(e.firmware_version); },
                               "The firmware's version.subversion.")
        .def_readonly("boot_firmware", &E::boot_firmware, "The boot firmware (aux 255): it takes no waveform yet.")
        .def("__repr__", [](const E& e) {
            return text("Module_Entry(sn=" + std::to_string(e.sn) + ", product_id=" + std::to_string(e.product_id) +
                        ", name='" + e.name + "', family='" + e.family + "')");
        });
    m.def(
        "list_modules",
        [](Arg<bool> value) {
            // Read while the GIL is still held, before the block below gives it up.
            const bool firmware = bool_arg(value.value, "list_modules: firmware");
            DOZ::Module_Listing l;
            {
                // Asking each module for its firmware takes time, so other Python threads may run
                // meanwhile. The listing is declared outside the block to outlive it.
                py::gil_scoped_release nogil;
                l = DOZ::list_modules(firmware);
            }
            // Converted to a Python list of Module_Entry objects after the GIL is back. It is a
            // snapshot and does not follow later changes on the bus.
            return l.modules;
        },
        py::arg("firmware") = true,
        "Every module on the bus (AWG, then product id 0x101, then WM); with firmware, each is opened briefly to "
        "ask for its firmware.");
}

}  // namespace kavex_py
