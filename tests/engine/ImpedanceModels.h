#pragma once

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Loudspeaker impedance models and their reference impedances, computed once with scipy
// (tests/data/make_impedance_models.py).
struct ImpedanceModel
{
    struct Point
    {
        double hz = 0.0, ohms = 0.0, phaseDeg = 0.0;
        std::complex<double> z() const { return std::polar (ohms, phaseDeg * 3.14159265358979323846 / 180.0); }
    };

    std::string name;
    double re = 0.0, le = 0.0, fs = 0.0, qms = 0.0, qes = 0.0;
    double peakHz = 0.0;            // largest |Z| near fs (scipy); 0 without a motional branch
    std::vector<Point> points;

    // The model's impedance at hz, for making recordings (the reference values are the
    // points above).
    std::complex<double> impedanceAt (double hz) const
    {
        const double w = 2.0 * 3.14159265358979323846 * hz;
        std::complex<double> z (re, w * le);
        if (fs > 0.0 && hz > 0.0)
        {
            const double ws = 2.0 * 3.14159265358979323846 * fs;
            const double cm = qes / (ws * re);
            const double lm = 1.0 / (ws * ws * cm);
            const double rm = re * qms / qes;
            const std::complex<double> admittance (1.0 / rm, w * cm - 1.0 / (w * lm));
            z += 1.0 / admittance;
        }
        return z;
    }

    // The configuration words of the virtual car's impedance circuit for this model.
    std::string carWords (double refOhms) const
    {
        std::ostringstream s;
        s.precision (17);
        s << " ref_ohms " << refOhms << " re " << re << " le " << le << " fs " << fs;
        if (fs > 0.0)
            s << " qms " << qms << " qes " << qes;
        return s.str();
    }
};

inline std::map<std::string, ImpedanceModel> loadImpedanceModels()
{
    std::map<std::string, ImpedanceModel> models;
    std::ifstream in (std::string (TOLM_TEST_DATA_DIR) + "/impedance_models.txt");
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream fields (line);
        std::string kind, name;
        fields >> kind >> name;
        if (kind == "model")
        {
            auto& m = models[name];
            m.name = name;
            fields >> m.re >> m.le >> m.fs >> m.qms >> m.qes;
        }
        else if (kind == "peak")
        {
            fields >> models[name].peakHz;
        }
        else if (kind == "point")
        {
            ImpedanceModel::Point p;
            fields >> p.hz >> p.ohms >> p.phaseDeg;
            if (fields)
                models[name].points.push_back (p);
        }
    }
    return models;
}
